// The module's version, read by the resource script's version record and by the code.
#pragma once

#define ZOF_VERSION_MAJOR 1
#define ZOF_VERSION_MINOR 0
#define ZOF_VERSION_TEXT "1.0"
