// `lwizard cpm`: inspect and change project files from the command line.
//
//   cpm show FILE                        every program and directive with its
//                                        winning values, their file and the
//                                        control keywords
//   cpm get FILE PROGRAM DIRECTIVE       the winning values, expanded, one a line
//   cpm set FILE PROGRAM DIRECTIVE [VALUE ...]
//                                        sets (one value), replaces (several)
//                                        or clears (none) the values, then saves
//   cpm check FILE                       whether the project opens
//
// Exit status: 0 success; 1 the engine failed or refused (its message on
// standard error); 2 wrong usage.
#pragma once

// argv[0] is "cpm".
int LwzCpmMain(int argc, char** argv);
