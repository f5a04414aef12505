#pragma once
// qwpack's exit status, the same for every command.
constexpr int kDone = 0;           // the work is done; check and plan found no problem
constexpr int kProblemsFound = 1;  // the input was read and holds problems (reported, one a line)
constexpr int kBadInput = 2;       // bad usage, an input that cannot be read or parsed, or an
                                   // output that cannot be written

// The text every help ends with.
constexpr char kExitStatusHelp[] =
    "Exit status: 0 done (no problems), 1 problems found, 2 bad usage or an input that cannot\n"
    "be read (or an output that cannot be written).\n";
