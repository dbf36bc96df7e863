// Run-time class information: CObject and CRuntimeClass.
//
// Each class with DECLARE_DYNAMIC has exactly one static CRuntimeClass
// object; RUNTIME_CLASS(cls) is its address, so comparing two such pointers
// compares class identity. IsKindOf follows the base-class chain.
#pragma once

#include "port/portapi.h"

#include "port/types.h"

class CObject;

struct PORT_API CRuntimeClass {
    LPCSTR m_lpszClassName;
    int m_nObjectSize;
    UINT m_wSchema;                    // 0xFFFF for classes that are not serialisable
    CObject* (*m_pfnCreateObject)();   // null unless DECLARE_DYNCREATE
    const CRuntimeClass* m_pBaseClass; // null for CObject

    // TRUE if this class is pBaseClass or derives from it.
    BOOL IsDerivedFrom(const CRuntimeClass* pBaseClass) const;
    // A new default-constructed object, or null if the class is not creatable.
    CObject* CreateObject() const;
};

// The class object of `cls` (a CRuntimeClass*).
#define RUNTIME_CLASS(cls) (cls::GetThisClass())

#define DECLARE_DYNAMIC(cls)                                                                       \
public:                                                                                            \
    static const CRuntimeClass class##cls;                                                         \
    /* defined with the class object, so that an exported class exports it */                      \
    static CRuntimeClass* GetThisClass();                                                          \
    CRuntimeClass* GetRuntimeClass() const override;

#define DECLARE_DYNCREATE(cls)                                                                     \
    DECLARE_DYNAMIC(cls)                                                                           \
    static CObject* CreateObject();

#define IMPLEMENT_RUNTIMECLASS_(cls, base, create)                                                 \
    const CRuntimeClass cls::class##cls = {#cls, static_cast<int>(sizeof(cls)), 0xFFFF, create,    \
                                           &base::class##base};                                    \
    CRuntimeClass* cls::GetThisClass() {                                                           \
        return const_cast<CRuntimeClass*>(&cls::class##cls);                                       \
    }                                                                                              \
    CRuntimeClass* cls::GetRuntimeClass() const {                                                  \
        return cls::GetThisClass();                                                                \
    }

#define IMPLEMENT_DYNAMIC(cls, base) IMPLEMENT_RUNTIMECLASS_(cls, base, nullptr)

#define IMPLEMENT_DYNCREATE(cls, base)                                                             \
    CObject* cls::CreateObject() {                                                                 \
        return new cls;                                                                            \
    }                                                                                              \
    IMPLEMENT_RUNTIMECLASS_(cls, base, cls::CreateObject)

class PORT_API CObject {
public:
    static const CRuntimeClass classCObject;
    static CRuntimeClass* GetThisClass() { return const_cast<CRuntimeClass*>(&classCObject); }
    virtual CRuntimeClass* GetRuntimeClass() const;

    virtual ~CObject() = default;

    // TRUE if this object's class is pClass or derives from it.
    BOOL IsKindOf(const CRuntimeClass* pClass) const;

protected:
    CObject() = default;
    CObject(const CObject&) = default;
    CObject& operator=(const CObject&) = default;
};
