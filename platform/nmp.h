// Name mapper: converts library, cell, view and design names between the
// suite's name spaces. Every conversion goes from a name space to the
// identifier form and from there to the target name space.
//
// The identifier form is the name itself, character by character: a
// non-empty text of at most 1023 bytes without control characters (bytes
// below 0x20 and 0x7F). Bytes from 0x80 on (UTF-8) are kept as they are.
// Each name space spells the same characters in its own way, or cannot hold
// them; a converter returns null for a name its name space cannot hold.
//
// Name spaces (names as nmpMapName takes them, without regard to case):
//   "Vantrex"     the names users give to projects, designs, cells and
//                 views: any identifier that has no slash or backslash and
//                 does not begin or end with a blank. Spelled as is.
//   "LibraryNT"   NT library directory names: at most 255 bytes; none of
//                 < > : " / \ | ? *; not "." or ".."; no trailing dot or
//                 blank; not a reserved device name (CON, PRN, AUX, NUL,
//                 COM1..COM9, LPT1..LPT9, in any case, alone or before a
//                 dot). Spelled as is; case is kept (the file system itself
//                 ignores it).
//   "LibraryUnix" Unix library directory names: at most 255 bytes; no slash
//                 or backslash (this port treats both as separators); not
//                 "." or "..". Spelled as is.
//   "Filesys"     names of files and directories on this system: the same
//                 rules as "LibraryUnix".
//   "Verilog"     Verilog identifiers: a simple identifier (a letter or "_",
//                 then letters, digits, "_" and "$") that is not a reserved
//                 word is spelled as is; any other name of printable ASCII
//                 characters without blanks is written as an escaped
//                 identifier: "\" + name + " " (the blank ends it). A name
//                 with a blank or a non-ASCII byte cannot be held. Read
//                 back, "\abc " and "\abc" both give abc, and a plain name
//                 must be a simple identifier.
//   "Ident"       the identifier form itself.
// So a name both name spaces accept goes from one to the other and back
// unchanged; "my_proj" and "Proj1" are spelled the same in every space.
//
// Implemented by libnmp.so (suite/nmp). C linkage. Not thread-safe.
#pragma once

#include <stddef.h>

#define NMP_API __attribute__((visibility("default")))

#ifdef __cplusplus
extern "C" {
#endif

// Ring state: one process-wide variable, null at start, whose address the
// callers pass to every nmpMapper call. nmpAllocRing keeps a ring of result
// buffers there.
typedef void* nmpRing;

// Result allocator: returns a buffer of at least `size` bytes.
typedef char* (*nmpAllocator)(size_t size, nmpRing* ring);

// A converter takes a name and returns it in another spelling, or null when
// the name cannot be converted. The result comes from `alloc(size, ring)`
// when `alloc` is given, otherwise from malloc (the caller frees it).
typedef char* (*nmpConverter)(const char* name, nmpAllocator alloc, nmpRing* ring);

// Number of buffers in the ring: a result from the ring stays valid until
// this many further ring allocations have been made.
#define NMP_RING_SIZE 16

// Size of the output buffer of nmpMapName when its size argument is 0.
#define NMP_MAPNAME_BUFSIZE 2048

// Takes a buffer of at least `size` bytes from the ring kept in *ring
// (created on first use; buffers grow as needed and are reused in turn).
// With a null `ring` it returns malloc memory (the caller frees it). Null
// only when memory runs out. The caller may write into the buffer, for
// example to lower-case a result in place; it never frees a ring buffer.
NMP_API char* nmpAllocRing(size_t size, nmpRing* ring);

// Frees the ring kept in *ring and sets *ring to null; earlier results from
// it become invalid. For tests and for tidy shutdown.
NMP_API void nmpFreeRing(nmpRing* ring);

// Converts `name` with `from` (a name space to the identifier form) and then
// `to` (the identifier form to a name space). The result is taken from
// `alloc(size, ring)` (malloc when `alloc` is null). Null when `from`, `to`
// or `name` is null, or either converter rejects the name.
NMP_API char* nmpMapper(nmpConverter from, nmpConverter to, const char* name, nmpAllocator alloc,
                        nmpRing* ring);

// From-converters (name space -> identifier form).
NMP_API char* nmpVantrexToIdent(const char* name, nmpAllocator alloc, nmpRing* ring);
NMP_API char* nmpLibraryNTToIdent(const char* name, nmpAllocator alloc, nmpRing* ring);
NMP_API char* nmpLibraryUnixToIdent(const char* name, nmpAllocator alloc, nmpRing* ring);

// To-converters (identifier form -> name space).
NMP_API char* nmpIdentToLibraryNT(const char* ident, nmpAllocator alloc, nmpRing* ring);
NMP_API char* nmpIdentToVantrex(const char* ident, nmpAllocator alloc, nmpRing* ring);
NMP_API char* nmpIdentToVerilog(const char* ident, nmpAllocator alloc, nmpRing* ring);

// Converts `name` from the name space called `fromSpace` to the one called
// `toSpace` (names listed above) and writes it into `out`, which holds
// `outSize` bytes (0 means NMP_MAPNAME_BUFSIZE). Returns 0 on success;
// -1 when a name space is unknown, an argument is null, the name cannot be
// converted or the result does not fit; then `out` (when not null) holds "".
NMP_API int nmpMapName(const char* fromSpace, const char* toSpace, const char* name, size_t outSize,
                       char* out);

#ifdef __cplusplus
}
#endif
