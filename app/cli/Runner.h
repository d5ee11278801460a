// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "cli/CommandLine.h"

namespace orvik::cli {

// Runs one subcommand on the serial port and returns its exit code. Results
// go to standard output, failures and progress to standard error. Needs a
// QCoreApplication.
int runInvocation(const Invocation& invocation);

// Parses the arguments (without the program's name), prints what is to be
// printed, runs the subcommand, and returns the exit code.
int runCommandLine(const QStringList& arguments);

// The same from the program's own argument bytes.
int runCommandLine(const QList<QByteArray>& arguments);

// The arguments as texts, each decoded as file names are: bytes that are no
// UTF-8 ride along, so that a file name given reads and writes that very
// file.
QStringList decodedArguments(const QList<QByteArray>& arguments);

// Opens standard input, output and error on /dev/null, read-only, where the
// caller left them closed: otherwise the first file the run opens (the
// serial port) would take the place of standard output and receive the
// results. Writing to them fails, as writing to a closed stream does. Call
// before anything else opens a file.
void occupyClosedStandardStreams();

} // namespace orvik::cli
