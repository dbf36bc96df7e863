/*
 * Exercises the linked lists and the run-time class macros. The list tests build small lists, keep
 * the positions handed out and compare the contents through two helpers that walk a list from
 * either end. The class tests use a small hierarchy, declared at file scope below, to check
 * identity, kinship and creation by class.
 */
#include "port/coll.h"
#include "port/runtime.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// GetNext returns the element and moves p on, so the loop has no step of its own and ends when p
// becomes NULL; an empty list gives an empty vector.
std::vector<CString> Items(const CStringList& l) {
    std::vector<CString> v;
    for (POSITION p = l.GetHeadPosition(); p;)
        v.push_back(l.GetNext(p));
    return v;
}

// Follows the backward links, which Items never reads, so a node wrongly joined in that direction
// shows up only here.
std::vector<CString> ItemsBackwards(const CStringList& l) {
    std::vector<CString> v;
    for (POSITION p = l.GetTailPosition(); p;)
        v.push_back(l.GetPrev(p));
    return v;
}

using V = std::vector<CString>;

} // namespace

TEST(CStringList, PositionsStayValidAcrossOtherInsertsAndRemovals) {
    CStringList l;
    POSITION b = l.AddTail("b");
    l.AddHead("a");
    POSITION d = l.AddTail(CString("d"));
    POSITION c = l.InsertBefore(d, "c");
    l.InsertAfter(d, "e");
    EXPECT_EQ(Items(l), (V{"a", "b", "c", "d", "e"}));

    // Leaves b and d, with b now the head and d the tail; the positions taken before these
    // removals must still name them.
    l.RemoveHead();
    l.RemoveTail();
    l.RemoveAt(c);
    EXPECT_EQ(l.GetAt(b), "b");
    EXPECT_EQ(l.GetAt(d), "d");
    l.SetAt(b, "B");
    l.InsertAfter(b, "x");
    EXPECT_EQ(Items(l), (V{"B", "x", "d"}));
    EXPECT_EQ(ItemsBackwards(l), (V{"d", "x", "B"}));
    EXPECT_EQ(l.GetCount(), 3);
    EXPECT_EQ(l.GetHead(), "B");
    EXPECT_EQ(l.GetTail(), "d");

    // Inserting around NULL goes to the ends.
    l.InsertBefore(NULL, "first");
    l.InsertAfter(NULL, "last");
    EXPECT_EQ(Items(l), (V{"first", "B", "x", "d", "last"}));

    l.RemoveAll();
    EXPECT_TRUE(l.IsEmpty());
    EXPECT_EQ(l.GetHeadPosition(), nullptr);
    EXPECT_EQ(l.GetTailPosition(), nullptr);
}

TEST(CStringList, FindFindIndexAndAppendList) {
    CStringList l;
    for (const char* s : {"x", "y", "x"})
        l.AddTail(s);
    POSITION first = l.Find("x");
    ASSERT_NE(first, nullptr);
    // The search begins after the given node, not at it; otherwise it would return first again.
    POSITION second = l.Find("x", first);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first, second);
    EXPECT_EQ(l.Find("x", second), nullptr);
    EXPECT_EQ(l.Find("X"), nullptr); // exact comparison
    EXPECT_EQ(l.FindIndex(2), second);
    EXPECT_EQ(l.FindIndex(3), nullptr);
    EXPECT_EQ(l.FindIndex(-1), nullptr);

    // AddTail reads the count, 3, before it appends, so the loop stops before it reaches the nodes
    // it has added itself.
    l.AddTail(&l); // appending a list to itself doubles it once
    EXPECT_EQ(Items(l), (V{"x", "y", "x", "x", "y", "x"}));
    CStringList other;
    other.AddTail("h");
    l.AddHead(&other);
    EXPECT_EQ(l.GetHead(), "h");
    EXPECT_EQ(l.GetSize(), 7);

    // The copy has nodes of its own: taking one from it leaves the 7 in the source untouched.
    CStringList copy(l);
    copy.RemoveHead();
    EXPECT_EQ(l.GetCount(), 7);
    EXPECT_EQ(copy.GetCount(), 6);
}

TEST(CList, HoldsValuesOfAnyType) {
    struct Row {
        int id;
        // Find compares elements with ==, so the type needs this operator.
        bool operator==(const Row& o) const { return id == o.id; }
    };
    CList<Row, const Row&> l;
    POSITION p2 = l.AddTail(Row{2});
    l.AddHead(Row{1});
    l.AddTail(Row{3});
    EXPECT_EQ(l.Find(Row{3}), l.GetTailPosition());
    l.RemoveAt(p2);
    POSITION p = l.GetHeadPosition();
    EXPECT_EQ(l.GetNext(p).id, 1);
    EXPECT_EQ(l.GetNext(p).id, 3);
    EXPECT_EQ(p, nullptr);

    CPtrList ptrs;
    int a = 0;
    ptrs.AddTail(&a);
    EXPECT_EQ(ptrs.GetHead(), &a);
}

// The abort ends the process, so the call runs in a child process whose error output is matched
// against the text.
TEST(CListDeathTest, ElementOfEmptyListAborts) {
    CStringList l;
    EXPECT_DEATH(l.RemoveHead(), "RemoveHead on an empty list");
}

// ---- run-time classes

class CAnimal : public CObject {
    DECLARE_DYNAMIC(CAnimal)
};
class CDog : public CAnimal {
    DECLARE_DYNCREATE(CDog)
};
class CCat : public CAnimal {
    DECLARE_DYNAMIC(CCat)
};
IMPLEMENT_DYNAMIC(CAnimal, CObject)
IMPLEMENT_DYNCREATE(CDog, CAnimal)
IMPLEMENT_DYNAMIC(CCat, CAnimal)

TEST(CRuntimeClass, IdentityAndKinds) {
    CDog dog;
    CObject* o = &dog;
    EXPECT_EQ(o->GetRuntimeClass(), RUNTIME_CLASS(CDog));
    EXPECT_NE(o->GetRuntimeClass(), RUNTIME_CLASS(CAnimal));
    EXPECT_STREQ(o->GetRuntimeClass()->m_lpszClassName, "CDog");
    EXPECT_TRUE(o->IsKindOf(RUNTIME_CLASS(CDog)));
    EXPECT_TRUE(o->IsKindOf(RUNTIME_CLASS(CAnimal)));
    EXPECT_TRUE(o->IsKindOf(RUNTIME_CLASS(CObject)));
    EXPECT_FALSE(o->IsKindOf(RUNTIME_CLASS(CCat)));
    EXPECT_FALSE(RUNTIME_CLASS(CAnimal)->IsDerivedFrom(RUNTIME_CLASS(CDog)));

    CObject* made = RUNTIME_CLASS(CDog)->CreateObject();
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->GetRuntimeClass(), RUNTIME_CLASS(CDog));
    delete made;
    // CCat is declared with DYNAMIC, not DYNCREATE, so it has type information but no way to
    // create an object, and the result is null.
    EXPECT_EQ(RUNTIME_CLASS(CCat)->CreateObject(), nullptr);
}
