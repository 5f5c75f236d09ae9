// Reading a secret from the terminal: the prompt goes to the error stream, the typed characters
// are not echoed, and the text comes back as UTF-16 units in the caller's buffer, which the
// caller wipes. Nothing is read when standard input is not a terminal (a pipe or a file), so a
// script can never have a password taken from its input by accident.
#pragma once
#include <cstddef>

// Standard input is an interactive terminal (a console on Windows).
bool StdinIsTerminal();

// Shows `prompt`, reads one line with echo off and restores the terminal. The line end is not
// kept; a line longer than capacity - 1 units is cut there. False when standard input is not a
// terminal or the input ended before a line was read.
bool ReadHiddenLine(const wchar_t* prompt, wchar_t* out, size_t capacity);
