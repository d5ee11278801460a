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

} // namespace orvik::cli
