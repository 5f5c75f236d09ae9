// Connects the running data digest to the BLAKE2sp code and the keyed checksum conversion.
// Every program that verifies entries calls InstallBlake2spDigest once at start-up, before the
// first digest is begun; until then BLAKE2sp values never match.
#pragma once

void InstallBlake2spDigest();
