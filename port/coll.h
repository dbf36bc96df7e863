// Doubly linked lists in the class library's shape: CList<TYPE, ARG_TYPE>,
// CStringList, CPtrList and CObList.
//
// A POSITION is the address of one node. It stays valid, and keeps naming
// the same element, while other elements are inserted or removed; it becomes
// invalid only when its own element is removed (RemoveAt, RemoveHead,
// RemoveTail, RemoveAll or the list's destruction). GetNext / GetPrev return
// the element at pos and move pos on; pos becomes NULL past the end.
//
// Calls that need an element (GetHead, RemoveHead, GetAt ...) on an empty
// list or with a NULL position are programming errors; they abort with a
// message instead of touching memory they do not own.
#pragma once

#include "port/portapi.h"

#include "port/cstring.h"
#include "port/runtime.h"
#include "port/types.h"

#include <cstdio>
#include <cstdlib>
#include <utility>

namespace port::detail {
[[noreturn]] inline void ListMisuse(const char* what) {
    std::fprintf(stderr, "list misuse: %s\n", what);
    std::abort();
}
} // namespace port::detail

template <class TYPE, class ARG_TYPE = const TYPE&> class CList : public CObject {
    struct CNode {
        CNode* pNext;
        CNode* pPrev;
        TYPE data;
    };

public:
    CList() = default;
    CList(const CList& other) : CObject() { AddTail(&other); }
    CList& operator=(const CList& other) {
        if (this != &other) {
            RemoveAll();
            AddTail(&other);
        }
        return *this;
    }
    ~CList() override { RemoveAll(); }

    INT_PTR GetCount() const { return m_nCount; }
    INT_PTR GetSize() const { return m_nCount; }
    BOOL IsEmpty() const { return m_nCount == 0; }

    TYPE& GetHead() { return Need(m_pHead, "GetHead on an empty list")->data; }
    const TYPE& GetHead() const { return Need(m_pHead, "GetHead on an empty list")->data; }
    TYPE& GetTail() { return Need(m_pTail, "GetTail on an empty list")->data; }
    const TYPE& GetTail() const { return Need(m_pTail, "GetTail on an empty list")->data; }

    TYPE RemoveHead() {
        CNode* p = Need(m_pHead, "RemoveHead on an empty list");
        TYPE v = std::move(p->data);
        Unlink(p);
        return v;
    }
    TYPE RemoveTail() {
        CNode* p = Need(m_pTail, "RemoveTail on an empty list");
        TYPE v = std::move(p->data);
        Unlink(p);
        return v;
    }

    POSITION AddHead(ARG_TYPE newElement) { return InsertNode(nullptr, m_pHead, newElement); }
    POSITION AddTail(ARG_TYPE newElement) { return InsertNode(m_pTail, nullptr, newElement); }
    // Copies of every element of pNewList, in order (pNewList may be this list).
    void AddHead(const CList* pNewList) {
        if (!pNewList)
            return;
        INT_PTR n = pNewList->m_nCount;
        CNode* p = pNewList->m_pTail;
        for (; n > 0; --n, p = p->pPrev)
            AddHead(p->data);
    }
    void AddTail(const CList* pNewList) {
        if (!pNewList)
            return;
        INT_PTR n = pNewList->m_nCount;
        CNode* p = pNewList->m_pHead;
        for (; n > 0; --n, p = p->pNext)
            AddTail(p->data);
    }

    void RemoveAll() {
        CNode* p = m_pHead;
        while (p) {
            CNode* next = p->pNext;
            delete p;
            p = next;
        }
        m_pHead = m_pTail = nullptr;
        m_nCount = 0;
    }

    POSITION GetHeadPosition() const { return Pos(m_pHead); }
    POSITION GetTailPosition() const { return Pos(m_pTail); }
    TYPE& GetNext(POSITION& rPosition) {
        CNode* p = Need(Node(rPosition), "GetNext with a NULL position");
        rPosition = Pos(p->pNext);
        return p->data;
    }
    const TYPE& GetNext(POSITION& rPosition) const {
        CNode* p = Need(Node(rPosition), "GetNext with a NULL position");
        rPosition = Pos(p->pNext);
        return p->data;
    }
    TYPE& GetPrev(POSITION& rPosition) {
        CNode* p = Need(Node(rPosition), "GetPrev with a NULL position");
        rPosition = Pos(p->pPrev);
        return p->data;
    }
    const TYPE& GetPrev(POSITION& rPosition) const {
        CNode* p = Need(Node(rPosition), "GetPrev with a NULL position");
        rPosition = Pos(p->pPrev);
        return p->data;
    }

    TYPE& GetAt(POSITION position) {
        return Need(Node(position), "GetAt with a NULL position")->data;
    }
    const TYPE& GetAt(POSITION position) const {
        return Need(Node(position), "GetAt with a NULL position")->data;
    }
    void SetAt(POSITION pos, ARG_TYPE newElement) {
        Need(Node(pos), "SetAt with a NULL position")->data = newElement;
    }
    void RemoveAt(POSITION position) {
        Unlink(Need(Node(position), "RemoveAt with a NULL position"));
    }

    // Inserting before / after NULL inserts at the head / tail.
    POSITION InsertBefore(POSITION position, ARG_TYPE newElement) {
        CNode* p = Node(position);
        if (!p)
            return AddHead(newElement);
        return InsertNode(p->pPrev, p, newElement);
    }
    POSITION InsertAfter(POSITION position, ARG_TYPE newElement) {
        CNode* p = Node(position);
        if (!p)
            return AddTail(newElement);
        return InsertNode(p, p->pNext, newElement);
    }

    // First element equal to searchValue after startAfter (NULL: from the
    // head), or NULL.
    POSITION Find(ARG_TYPE searchValue, POSITION startAfter = NULL) const {
        CNode* p = startAfter ? Node(startAfter)->pNext : m_pHead;
        for (; p; p = p->pNext)
            if (p->data == searchValue)
                return Pos(p);
        return NULL;
    }
    // Position of the nIndex-th element (0-based), or NULL out of range.
    POSITION FindIndex(INT_PTR nIndex) const {
        if (nIndex < 0 || nIndex >= m_nCount)
            return NULL;
        CNode* p = m_pHead;
        while (nIndex-- > 0)
            p = p->pNext;
        return Pos(p);
    }

private:
    static CNode* Node(POSITION pos) { return reinterpret_cast<CNode*>(pos); }
    static POSITION Pos(CNode* p) { return reinterpret_cast<POSITION>(p); }
    static CNode* Need(CNode* p, const char* what) {
        if (!p)
            port::detail::ListMisuse(what);
        return p;
    }

    POSITION InsertNode(CNode* prev, CNode* next, ARG_TYPE value) {
        CNode* p = new CNode{next, prev, TYPE(value)};
        (prev ? prev->pNext : m_pHead) = p;
        (next ? next->pPrev : m_pTail) = p;
        ++m_nCount;
        return Pos(p);
    }
    void Unlink(CNode* p) {
        (p->pPrev ? p->pPrev->pNext : m_pHead) = p->pNext;
        (p->pNext ? p->pNext->pPrev : m_pTail) = p->pPrev;
        delete p;
        --m_nCount;
    }

    CNode* m_pHead = nullptr;
    CNode* m_pTail = nullptr;
    INT_PTR m_nCount = 0;
};

// A list of texts. Takes anything a CString can be made from.
class PORT_API CStringList : public CList<CString, const CString&> {
public:
    using CList<CString, const CString&>::CList;
    using CList<CString, const CString&>::AddHead;
    using CList<CString, const CString&>::AddTail;
    using CList<CString, const CString&>::Find;
    POSITION AddHead(LPCTSTR newElement) { return AddHead(CString(newElement)); }
    POSITION AddTail(LPCTSTR newElement) { return AddTail(CString(newElement)); }
    void AddHead(const CStringList* pNewList) { CList::AddHead(pNewList); }
    void AddTail(const CStringList* pNewList) { CList::AddTail(pNewList); }
    POSITION Find(LPCTSTR searchValue, POSITION startAfter = NULL) const {
        return Find(CString(searchValue), startAfter);
    }
    POSITION InsertBefore(POSITION position, LPCTSTR newElement) {
        return CList::InsertBefore(position, CString(newElement));
    }
    POSITION InsertBefore(POSITION position, const CString& newElement) {
        return CList::InsertBefore(position, newElement);
    }
    POSITION InsertAfter(POSITION position, LPCTSTR newElement) {
        return CList::InsertAfter(position, CString(newElement));
    }
    POSITION InsertAfter(POSITION position, const CString& newElement) {
        return CList::InsertAfter(position, newElement);
    }
    void SetAt(POSITION pos, LPCTSTR newElement) { CList::SetAt(pos, CString(newElement)); }
    void SetAt(POSITION pos, const CString& newElement) { CList::SetAt(pos, newElement); }
};

class PORT_API CPtrList : public CList<void*, void*> {
public:
    using CList<void*, void*>::CList;
};

class PORT_API CObList : public CList<CObject*, CObject*> {
public:
    using CList<CObject*, CObject*>::CList;
};
