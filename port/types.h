// Basic integer, text-pointer and handle types the class library's code is
// written with, and the few macros that go with them.
#pragma once

#include "port/portapi.h"

#include <cstddef>
#include <cstdint>

// A plain int, so any nonzero value counts as true; compare with FALSE or zero rather than with
// TRUE.
typedef int BOOL;
#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

typedef char CHAR;
typedef char TCHAR;
typedef unsigned char UCHAR;
typedef short SHORT;
typedef unsigned short USHORT;
typedef int INT;
typedef unsigned int UINT;
typedef std::uint8_t BYTE;
typedef std::uint16_t WORD;
typedef std::uint32_t DWORD;
// Always 32 bits, unlike long, which has 64 on 64-bit Linux.
typedef std::int32_t LONG;
typedef std::uint32_t ULONG;
typedef std::int64_t LONGLONG;
typedef std::uint64_t ULONGLONG;
typedef std::intptr_t INT_PTR;
typedef std::uintptr_t UINT_PTR;
typedef std::intptr_t LONG_PTR;
typedef std::uintptr_t ULONG_PTR;
typedef std::uintptr_t DWORD_PTR;
typedef UINT_PTR WPARAM;
typedef LONG_PTR LPARAM;
typedef LONG_PTR LRESULT;

typedef char* LPSTR;
typedef const char* LPCSTR;
typedef char* LPTSTR;
typedef const char* LPCTSTR;
typedef void* LPVOID;
typedef const void* LPCVOID;
typedef UINT* PUINT;
typedef BYTE* LPBYTE;
typedef DWORD* LPDWORD;
typedef LONG* LPLONG;

// A place in a list: an opaque pointer to one node.
struct PORT_API __POSITION {};
typedef __POSITION* POSITION;

#ifndef NULL
#define NULL nullptr
#endif

#define MAKEWORD(a, b)                                                                             \
    ((WORD)(((BYTE)((DWORD_PTR)(a)&0xff)) | ((WORD)((BYTE)((DWORD_PTR)(b)&0xff))) << 8))
// Both halves are cut to 16 bits first, so high bits of a cannot spill into b: MAKELONG(1, 2) is
// 0x00020001. A high half of 0x8000 or more gives a negative LONG.
#define MAKELONG(a, b)                                                                             \
    ((LONG)(((WORD)((DWORD_PTR)(a)&0xffff)) | ((DWORD)((WORD)((DWORD_PTR)(b)&0xffff))) << 16))
#define LOWORD(l) ((WORD)((DWORD_PTR)(l)&0xffff))
#define HIWORD(l) ((WORD)((DWORD_PTR)(l) >> 16))
#define LOBYTE(w) ((BYTE)((DWORD_PTR)(w)&0xff))
#define HIBYTE(w) ((BYTE)((DWORD_PTR)(w) >> 8))
// The cast through DWORD stops a negative LONG from being sign-extended into a 64-bit WPARAM:
// MAKEWPARAM(5, 0x8000) stays 0x80000005.
#define MAKEWPARAM(l, h) ((WPARAM)(DWORD)MAKELONG(l, h))
#define MAKELPARAM(l, h) ((LPARAM)(DWORD)MAKELONG(l, h))

#define _T(x) x
#define TEXT(x) x

// Diagnostics of the class library: all compiled out.
#define TRACE(...) ((void)0)
#define TRACE0(s) ((void)0)
// The argument is dropped unevaluated, so it must not contain work the program needs.
#define ASSERT(e) ((void)0)
#define ASSERT_VALID(p) ((void)0)
// Unlike ASSERT this still evaluates its expression, so a call with effects may stand here; its
// result is ignored.
#define VERIFY(e) ((void)(e))
#define UNUSED(x) ((void)(x))
#define UNUSED_ALWAYS(x) ((void)(x))
