// Name mapper: spelling rules of each name space and the result ring.
#include "platform/nmp.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <string_view>

namespace {

// Longest identifier in bytes, without the terminating null.
constexpr size_t kIdentMax = 1023;
// Tighter limit for a single directory name; unixDirHolds applies it on top of kIdentMax.
constexpr size_t kDirNameMax = 255;

// Result buffers used in turn. A pointer handed out stays good until NMP_RING_SIZE further
// allocations from the same ring come round to its slot again.
struct Ring {
    char* buffers[NMP_RING_SIZE] = {};
    // Capacity of each buffer. It starts at 0 beside a null buffer, so the first request for a
    // slot always allocates.
    size_t sizes[NMP_RING_SIZE] = {};
    unsigned next = 0;
};

using Spelling = std::optional<std::string>;

// Takes an unsigned char so that bytes from 0x80 up, such as those of UTF-8 text, are not mistaken
// for values below 0x20.
bool isControl(unsigned char c) {
    return c < 0x20 || c == 0x7f;
}

bool hasSeparator(std::string_view s) {
    return s.find('/') != std::string_view::npos || s.find('\\') != std::string_view::npos;
}

// The rule shared by the name spaces: 1 to 1023 bytes without control characters. The other checks
// lean on it to exclude the empty string before they look at the first or last character.
bool validIdent(std::string_view s) {
    if (s.empty() || s.size() > kIdentMax)
        return false;
    return std::none_of(s.begin(), s.end(), [](char c) { return isControl(c); });
}

bool iequals(std::string_view a, std::string_view b) {
    // The sizes are compared first because std::equal gets no end for b and would read past it.
    // The casts matter too: tolower is undefined for negative char values.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// --- Vantrex -----------------------------------------------------------------

bool vantrexHolds(std::string_view s) {
    // Blanks are allowed inside a name but not at either end: "my cell" holds, " cell" does not.
    return validIdent(s) && !hasSeparator(s) && s.front() != ' ' && s.back() != ' ';
}

// --- library directory names ------------------------------------------------

bool unixDirHolds(std::string_view s) {
    // "." and ".." are excluded because they name existing directories and not an entry of their
    // own.
    return validIdent(s) && s.size() <= kDirNameMax && !hasSeparator(s) && s != "." && s != "..";
}

// Windows reserves device names in any case and with any extension, so only the part before the
// first dot counts: "con.lib" gives "con" and is reserved. Without a dot, find returns npos and
// the whole name is the stem.
bool ntReservedDevice(std::string_view s) {
    std::string_view stem = s.substr(0, s.find('.'));
    for (const char* dev : {"CON", "PRN", "AUX", "NUL"})
        if (iequals(stem, dev))
            return true;
    // Only a single digit from 1 to 9 makes a port name: "COM1" is reserved, while "COM0" and the
    // five-character "COM10" are not.
    if (stem.size() == 4 &&
        (iequals(stem.substr(0, 3), "COM") || iequals(stem.substr(0, 3), "LPT")) &&
        stem[3] >= '1' && stem[3] <= '9')
        return true;
    return false;
}

// A name for NT must pass the Unix rules first, so every name accepted here is also valid as
// LibraryUnix. That first check also makes s.back() below valid.
bool ntDirHolds(std::string_view s) {
    if (!unixDirHolds(s))
        return false;
    if (s.find_first_of("<>:\"|?*") != std::string_view::npos)
        return false;
    // Windows drops a trailing dot or blank, so such a name would end up as a different directory.
    if (s.back() == '.' || s.back() == ' ')
        return false;
    return !ntReservedDevice(s);
}

// --- Verilog ----------------------------------------------------------------

bool verilogKeyword(std::string_view s) {
    // Keywords are matched in exact case, as Verilog is case-sensitive: "Module" is an ordinary
    // identifier.
    static const char* const kWords[] = {"always",
                                         "and",
                                         "assign",
                                         "automatic",
                                         "begin",
                                         "buf",
                                         "bufif0",
                                         "bufif1",
                                         "case",
                                         "casex",
                                         "casez",
                                         "cell",
                                         "cmos",
                                         "config",
                                         "deassign",
                                         "default",
                                         "defparam",
                                         "design",
                                         "disable",
                                         "edge",
                                         "else",
                                         "end",
                                         "endcase",
                                         "endconfig",
                                         "endfunction",
                                         "endgenerate",
                                         "endmodule",
                                         "endprimitive",
                                         "endspecify",
                                         "endtable",
                                         "endtask",
                                         "event",
                                         "for",
                                         "force",
                                         "forever",
                                         "fork",
                                         "function",
                                         "generate",
                                         "genvar",
                                         "highz0",
                                         "highz1",
                                         "if",
                                         "ifnone",
                                         "incdir",
                                         "include",
                                         "initial",
                                         "inout",
                                         "input",
                                         "instance",
                                         "integer",
                                         "join",
                                         "large",
                                         "liblist",
                                         "library",
                                         "localparam",
                                         "macromodule",
                                         "medium",
                                         "module",
                                         "nand",
                                         "negedge",
                                         "nmos",
                                         "nor",
                                         "noshowcancelled",
                                         "not",
                                         "notif0",
                                         "notif1",
                                         "or",
                                         "output",
                                         "parameter",
                                         "pmos",
                                         "posedge",
                                         "primitive",
                                         "pull0",
                                         "pull1",
                                         "pulldown",
                                         "pullup",
                                         "pulsestyle_onevent",
                                         "pulsestyle_ondetect",
                                         "rcmos",
                                         "real",
                                         "realtime",
                                         "reg",
                                         "release",
                                         "repeat",
                                         "rnmos",
                                         "rpmos",
                                         "rtran",
                                         "rtranif0",
                                         "rtranif1",
                                         "scalared",
                                         "showcancelled",
                                         "signed",
                                         "small",
                                         "specify",
                                         "specparam",
                                         "strong0",
                                         "strong1",
                                         "supply0",
                                         "supply1",
                                         "table",
                                         "task",
                                         "time",
                                         "tran",
                                         "tranif0",
                                         "tranif1",
                                         "tri",
                                         "tri0",
                                         "tri1",
                                         "triand",
                                         "trior",
                                         "trireg",
                                         "unsigned",
                                         "use",
                                         "uwire",
                                         "vectored",
                                         "wait",
                                         "wand",
                                         "weak0",
                                         "weak1",
                                         "while",
                                         "wire",
                                         "wor",
                                         "xnor",
                                         "xor"};
    // A linear search, which does not depend on order; the table is not strictly sorted, as
    // pulsestyle_onevent stands before pulsestyle_ondetect.
    for (const char* w : kWords)
        if (s == w)
            return true;
    return false;
}

// Tells whether a name can be written in Verilog without escaping.
bool simpleVerilogIdent(std::string_view s) {
    if (s.empty())
        return false;
    auto first = static_cast<unsigned char>(s[0]);
    // '$' is accepted only after the first character: "a$1" is simple, "$a" is not.
    if (!std::isalpha(first) && first != '_')
        return false;
    for (char ch : s.substr(1)) {
        auto c = static_cast<unsigned char>(ch);
        if (!std::isalnum(c) && c != '_' && c != '$')
            return false;
    }
    // A keyword has the right characters but would be read as the keyword, so it needs the escaped
    // form.
    return !verilogKeyword(s);
}

// An escaped Verilog identifier runs from the backslash to the next white space, so its body may
// hold only printable ASCII without blanks, 0x21 to 0x7e. The test for empty is separate because
// all_of is true for no characters.
bool escapable(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
        return static_cast<unsigned char>(c) > 0x20 && static_cast<unsigned char>(c) < 0x7f;
    });
}

// Picks the plainest spelling that works: "clk" stays "clk", "data[3]" becomes "\data[3] ", the
// keyword "reg" becomes "\reg ", and "a b" has no spelling.
Spelling identToVerilog(std::string_view ident) {
    if (!validIdent(ident))
        return std::nullopt;
    if (simpleVerilogIdent(ident))
        return std::string(ident);
    if (!escapable(ident))
        return std::nullopt;
    // The closing blank belongs to the spelling: without it, text placed after the name would
    // become part of it.
    return "\\" + std::string(ident) + " ";
}

// Undoes identToVerilog. It also accepts an escape that was not needed, so "\clk " gives "clk",
// which identToVerilog then writes back as plain "clk".
Spelling verilogToIdent(std::string_view name) {
    if (!name.empty() && name[0] == '\\') {
        std::string_view body = name.substr(1);
        // The blanks only end the escaped name and are not part of it. A lone backslash leaves an
        // empty body, which escapable refuses.
        while (!body.empty() && (body.back() == ' ' || body.back() == '\t'))
            body.remove_suffix(1);
        // escapable looks at the characters; validIdent adds the length limit.
        if (!escapable(body) || !validIdent(body))
            return std::nullopt;
        return std::string(body);
    }
    // A bare keyword is refused here, just as identToVerilog never writes one.
    if (!simpleVerilogIdent(name))
        return std::nullopt;
    return std::string(name);
}

// --- name spaces ---------------------------------------------------------------

Spelling toIdent(std::string_view space, std::string_view name) {
    // Space names match in any case. Outside Verilog the name itself is the identifier, so each
    // branch only decides whether the space can hold it; an unknown space gives no value.
    if (iequals(space, "Vantrex"))
        return vantrexHolds(name) ? Spelling(std::string(name)) : std::nullopt;
    if (iequals(space, "LibraryNT"))
        return ntDirHolds(name) ? Spelling(std::string(name)) : std::nullopt;
    if (iequals(space, "LibraryUnix") || iequals(space, "Filesys"))
        return unixDirHolds(name) ? Spelling(std::string(name)) : std::nullopt;
    if (iequals(space, "Verilog"))
        return verilogToIdent(name);
    if (iequals(space, "Ident"))
        return validIdent(name) ? Spelling(std::string(name)) : std::nullopt;
    return std::nullopt;
}

Spelling fromIdent(std::string_view space, std::string_view ident) {
    // Checked for every target space, so Verilog output is held to the same length and
    // control-character rules as the rest.
    if (!validIdent(ident))
        return std::nullopt;
    if (iequals(space, "Verilog"))
        return identToVerilog(ident);
    // Every other name space spells a name it can hold as the name itself.
    return toIdent(space, ident);
}

// Must list the same names as toIdent: a space added only there would still be turned away by
// nmpMapName.
bool knownSpace(std::string_view space) {
    for (const char* s : {"Vantrex", "LibraryNT", "LibraryUnix", "Filesys", "Verilog", "Ident"})
        if (iequals(space, s))
            return true;
    return false;
}

// Turns a spelling into a C string for the caller. Null means either that the name has no spelling
// or that the allocation failed; the two cannot be told apart.
char* emit(const Spelling& s, nmpAllocator alloc, nmpRing* ring) {
    if (!s)
        return nullptr;
    size_t n = s->size() + 1;
    // Without an allocator the ring is ignored and the result comes from malloc, for the caller to
    // free. With one, ownership follows that allocator.
    char* out = alloc ? alloc(n, ring) : static_cast<char*>(std::malloc(n));
    if (out)
        std::memcpy(out, s->c_str(), n);
    return out;
}

} // namespace

extern "C" char* nmpAllocRing(size_t size, nmpRing* ring) {
    // Gives even an empty request a real buffer; with size 0 an unused slot would not grow and its
    // null pointer would be returned.
    if (size == 0)
        size = 1;
    // No ring at all means plain malloc, and the caller then frees the result.
    if (!ring)
        return static_cast<char*>(std::malloc(size));
    // The ring is created on first use, so the caller's handle must start out null.
    if (!*ring) {
        *ring = new (std::nothrow) Ring;
        if (!*ring)
            return nullptr;
    }
    Ring* r = static_cast<Ring*>(*ring);
    unsigned slot = r->next;
    // Buffers only grow. After a 40-byte request, one for 10 bytes in the same slot reuses the
    // 40-byte buffer.
    if (r->sizes[slot] < size) {
        // The result goes to a separate variable because a failed realloc leaves the old block
        // alive. In that case neither the slot nor next changes, and the following call tries the
        // same slot again.
        char* grown = static_cast<char*>(std::realloc(r->buffers[slot], size));
        if (!grown)
            return nullptr;
        r->buffers[slot] = grown;
        r->sizes[slot] = size;
    }
    r->next = (slot + 1) % NMP_RING_SIZE;
    return r->buffers[slot];
}

// Ends the life of every string still held in the ring, so none of them may be used or freed
// afterwards. The handle is reset to null, which makes a second call harmless and lets
// nmpAllocRing start a new ring with it.
extern "C" void nmpFreeRing(nmpRing* ring) {
    if (!ring || !*ring)
        return;
    Ring* r = static_cast<Ring*>(*ring);
    // Slots that were never used hold null, which free ignores.
    for (char* b : r->buffers)
        std::free(b);
    delete r;
    *ring = nullptr;
}

// Maps a name in two steps, through the identifier form, so any pair of converters can be
// combined.
extern "C" char* nmpMapper(nmpConverter from, nmpConverter to, const char* name, nmpAllocator alloc,
                           nmpRing* ring) {
    if (!from || !to || !name)
        return nullptr;
    // Null allocator and ring make the converter return a malloc block, which is freed below. The
    // intermediate string thus takes no ring slot away from the caller's results.
    char* ident = from(name, nullptr, nullptr);
    if (!ident)
        return nullptr;
    char* result = to(ident, alloc, ring);
    // Freed whether or not the second step succeeded; a converter used as "to" must therefore
    // return a copy and not a pointer into its input.
    std::free(ident);
    return result;
}

// Defines one exported converter. The expression is expanded inside the function, so it can refer
// to the parameter name, and the null check has to come first because building a string_view from
// a null pointer is undefined.
#define NMP_CONVERTER(fn, expr)                                                                    \
    extern "C" char* fn(const char* name, nmpAllocator alloc, nmpRing* ring) {                     \
        if (!name)                                                                                 \
            return nullptr;                                                                        \
        return emit(expr, alloc, ring);                                                            \
    }

// These share the parameter list that nmpMapper calls with, so they can serve as its two steps:
// nmpVantrexToIdent followed by nmpIdentToVerilog turns "a-b" into "\a-b ".
NMP_CONVERTER(nmpVantrexToIdent, toIdent("Vantrex", name))
NMP_CONVERTER(nmpLibraryNTToIdent, toIdent("LibraryNT", name))
NMP_CONVERTER(nmpLibraryUnixToIdent, toIdent("LibraryUnix", name))
NMP_CONVERTER(nmpIdentToLibraryNT, fromIdent("LibraryNT", name))
NMP_CONVERTER(nmpIdentToVantrex, fromIdent("Vantrex", name))
NMP_CONVERTER(nmpIdentToVerilog, fromIdent("Verilog", name))

extern "C" int nmpMapName(const char* fromSpace, const char* toSpace, const char* name,
                          size_t outSize, char* out) {
    // Zero does not mean an empty buffer: the caller then vouches for NMP_MAPNAME_BUFSIZE bytes.
    if (outSize == 0)
        outSize = NMP_MAPNAME_BUFSIZE;
    // Cleared before the checks, so every failure with a buffer leaves an empty string. For the
    // same reason name must not share memory with out, or it would be emptied before it is read.
    if (out)
        out[0] = '\0';
    if (!fromSpace || !toSpace || !name || !out || !knownSpace(fromSpace) || !knownSpace(toSpace))
        return -1;
    Spelling ident = toIdent(fromSpace, name);
    if (!ident)
        return -1;
    Spelling result = fromIdent(toSpace, *ident);
    // The result is never cut short. "reg" mapped from Ident to Verilog is "\reg ", five
    // characters, so outSize must be at least 6; with 5 the call returns -1.
    if (!result || result->size() + 1 > outSize)
        return -1;
    std::memcpy(out, result->c_str(), result->size() + 1);
    return 0;
}
