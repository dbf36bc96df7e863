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
// `show` prints each program's name on a line of its own, then one line per
// directive: two blanks, the name, the winning values in quotes (expanded),
// "(from FILE)" with the display name of the level they come from, and for
// each level whose control settings name the directive "[FILE: keywords]".
//
// `set` refuses the installation, site and user files as FILE, however
// the path is spelled (every project reads them as its levels; a save would
// prune the file's own values as defaults or write it twice). It takes the
// project file's lock before reading and holds it to the rename: a second
// `set` meanwhile is refused with the lock text, and no change that exits 0
// is lost.
// A change the file format cannot hold (a line break, a value with both
// quote characters) fails the save and leaves the files as they were.
//
// Message boxes the engine raises (refusals) go to standard error when there
// is no window system.
//
// Exit status: 0 success; 1 the engine failed or refused (its message on
// standard error); 2 wrong usage.
#pragma once

// argv[0] is "cpm".
int LwzCpmMain(int argc, char** argv);
