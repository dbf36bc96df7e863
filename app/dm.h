// `lwizard dm`: design management of files from the command line, through
// the wizard's DM layer and libgdm.so.
//
//   dm checkin  [--lib FILE] [-m TEXT] PATH...   check in (a directory: every
//                                                file below it, as the wizard
//                                                lists a tree)
//   dm checkout [--lib FILE] [--lock] PATH...    fetch; with --lock check out
//                                                with lock
//   dm cancel   [--lib FILE] PATH...             give the lock up and revert
//   dm status   [--lib FILE] PATH...             one line per item
//   dm history  [--lib FILE] PATH                one line per revision
//
// --lib names the library-mapping file that starts the DM context (default
// ./tvx.lib); it must be a readable file. Items are file paths. What the DM
// layer prints goes to standard output: the library's "GDM ..." lines and
// the result line "The '...' operation was successful" or "... had
// problems". A status line is PATH, "managed" or "not managed", "locked by
// OWNER" or "not locked", "modified" or "unmodified"; a history line is
// REVISION, AUTHOR, DATE, COMMENT; fields are separated by tabs, and a tab,
// line feed, carriage return or backslash inside a field is written as \t,
// \n, \r or \\.
//
// Exit status: 0 success; 1 the operation had problems; 2 wrong usage.
#pragma once

// argv[0] is "dm".
int LwzDmMain(int argc, char** argv);
