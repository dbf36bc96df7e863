// Library access: reads library-mapping files into a table of libraries.
#include "platform/qla.h"
#include "suite/qla/mapreader.h"

#include <cstring>
#include <memory>
#include <new>
#include <string>

namespace {

// What a qlaHandle points to. The table is const from here on, so the handle and its iterations
// can share it without copying.
struct Handle {
    std::shared_ptr<const qla::LibTable> table;
};

// An iteration shares the table, so it stays usable whatever order the
// caller releases things in.
struct Iterator {
    std::shared_ptr<const qla::LibTable> table;
    size_t next = 0;
};

// The size counts the terminating zero: a text of 10 characters needs a buffer of 11. When it does
// not fit, nothing is copied rather than a cut path.
int copyOut(const std::string& text, char* buffer, size_t size) {
    if (text.size() + 1 > size)
        return QLA_E_TOOLONG;
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    return QLA_OK;
}

} // namespace

// Decides for a reading without a callback whether a problem stops it; callbacks can ask it too.
// Codes outside the list and the range 15 to 21, 0 among them, give 0.
extern "C" int qlaIsTolerable(int code) {
    switch (code) {
    case 3:
    case 4:
    case 5:
    case 8:
    case 11:
    case 12:
        return 1;
    default:
        return code >= 15 && code <= 21;
    }
}

// The caller's handle is cleared first and set only after a complete reading, so a stopped reading
// leaves it null and its partly filled table is dropped.
extern "C" int qlaInitialize(const char* libFile, qlaMessageCallback callback, qlaHandle* handle) {
    if (!handle)
        return QLA_E_BADARG;
    *handle = nullptr;
    if (!libFile || !*libFile)
        return QLA_E_BADARG;
    // Running out of memory has to become a code here, as a C caller cannot catch an exception.
    try {
        auto table = std::make_shared<qla::LibTable>();
        int rc = qla::readMappingFile(libFile, callback, *table);
        if (rc != QLA_OK)
            return rc;
        *handle = new Handle{std::move(table)};
        return QLA_OK;
    } catch (const std::bad_alloc&) {
        return QLA_E_NOMEM;
    }
}

// A null handle is fine, since deleting null does nothing. The table itself goes only when the
// last iteration sharing it has ended too.
extern "C" int qlaReleaseHandle(qlaHandle handle) {
    delete static_cast<Handle*>(handle);
    return QLA_OK;
}

extern "C" int qlaIterateLibs(qlaHandle handle, qlaIterator* iterator) {
    if (!iterator)
        return QLA_E_BADARG;
    *iterator = nullptr;
    if (!handle)
        return QLA_E_BADARG;
    // Copying the shared pointer keeps the table alive for the iteration. The nothrow form gives
    // null instead of an exception, which the next test turns into a code.
    auto* it = new (std::nothrow) Iterator{static_cast<Handle*>(handle)->table, 0};
    if (!it)
        return QLA_E_NOMEM;
    *iterator = it;
    return QLA_OK;
}

// Gives the names in table order, as first written. The pointer leads into the shared table, so it
// is good only while the handle or an iteration still holds that table; the caller must not free
// it.
extern "C" int qlaNextLib(qlaIterator iterator, const char** name) {
    if (!name)
        return QLA_E_BADARG;
    *name = nullptr;
    auto* it = static_cast<Iterator*>(iterator);
    if (!it)
        return QLA_E_BADARG;
    // The position does not move at the end, so further calls give QLA_E_END again, with the name
    // null.
    if (it->next >= it->table->libs.size())
        return QLA_E_END;
    *name = it->table->libs[it->next++].name.c_str();
    return QLA_OK;
}

extern "C" int qlaIterateEnd(qlaIterator iterator) {
    delete static_cast<Iterator*>(iterator);
    return QLA_OK;
}

extern "C" int qlaGetPath(qlaHandle handle, int reserved, const char* lib, const char* cell,
                          const char* view, int mode, char* buffer, size_t size) {
    // Done before the arguments are checked, so that a failed call leaves an empty string and not
    // the buffer's old content.
    if (buffer && size)
        buffer[0] = '\0';
    if (!handle || reserved != 0 || !lib || !buffer || !size ||
        (mode != QLA_MODE_DEFINED && mode != QLA_MODE_EXISTING))
        return QLA_E_BADARG;
    const qla::LibTable& table = *static_cast<Handle*>(handle)->table;
    const qla::Library* found = table.find(lib);
    if (!found)
        return QLA_E_UNKNOWNLIB;
    std::string path = found->dir;
    // Null or empty parts are left out, so a view without a cell is put right under the library
    // directory. The test for "/" avoids a double slash when the library is the root.
    for (const char* sub : {cell, view})
        if (sub && *sub)
            path += (path == "/" ? "" : "/") + std::string(sub);
    // Only this mode looks at the disk; the other gives the path even if nothing is there.
    if (mode == QLA_MODE_EXISTING && !qla::isDirectory(path))
        return QLA_E_NOTFOUND;
    try {
        return copyOut(path, buffer, size);
    } catch (const std::bad_alloc&) {
        return QLA_E_NOMEM;
    }
}

// The texts are literals, which stay valid and are not freed by the caller. A new code needs its
// own case, or it gets the default text for unknown codes.
extern "C" const char* qlaGetErrorMsg(int code) {
    switch (code) {
    case QLA_OK:
        return "No error";
    case QLA_E_OPEN:
        return "Cannot open library mapping file";
    case QLA_E_READ:
        return "Cannot read library mapping file";
    case QLA_W_REDEFINED:
        return "Library defined again, the new directory is used";
    case QLA_W_NODIR:
        return "Library directory does not exist";
    case QLA_W_UNSETVAR:
        return "Environment variable not set, definition skipped";
    case QLA_E_SYNTAX:
        return "Syntax error in library mapping file";
    case QLA_E_CYCLE:
        return "Library mapping file includes itself";
    case QLA_W_SOFTMISSING:
        return "Soft-included file does not exist";
    case QLA_E_INCLUDEMISSING:
        return "Cannot open included file";
    case QLA_E_MISSINGARG:
        return "Statement is missing an argument";
    case QLA_W_UNDEFUNKNOWN:
        return "Undefining a library that is not defined";
    case QLA_W_EXTRAARGS:
        return "Extra text ignored";
    case QLA_E_BINARY:
        return "Not a library mapping file (binary data)";
    case QLA_E_DEPTH:
        return "Includes nested too deeply";
    case QLA_W_NOTDIR:
        return "Library directory is not a directory";
    case QLA_W_DUPINCLUDE:
        return "File already included, skipped";
    case QLA_W_BADREF:
        return "Malformed variable reference, definition skipped";
    case QLA_W_DIRACCESS:
        return "Library directory cannot be accessed";
    case QLA_W_BADNAME:
        return "Invalid library name, definition skipped";
    case QLA_W_EMPTYDIR:
        return "Empty library directory, definition skipped";
    case QLA_W_SOFTUNREADABLE:
        return "Cannot read soft-included file, skipped";
    case QLA_E_BADARG:
        return "Invalid argument to library access";
    case QLA_E_UNKNOWNLIB:
        return "Library is not defined";
    case QLA_E_TOOLONG:
        return "Library path is too long for the buffer";
    case QLA_E_END:
        return "No more libraries";
    case QLA_E_NOMEM:
        return "Out of memory";
    case QLA_E_NOTFOUND:
        return "Library directory not found";
    default:
        return "Unknown library access error";
    }
}
