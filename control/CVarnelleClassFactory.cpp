/*
 * Creates control objects and pins the server. Make builds the factory without throwing,
 * CreateInstance hands everything to CVarnelleObject::Create, and LockServer moves the module lock
 * count.
 */
#include "control/CVarnelleClassFactory.h"

#include <new>

#include "control/CVarnelleObject.h"
#include "control/ServerModule.h"

CVarnelleClassFactory* CVarnelleClassFactory::Make() {
    return new (std::nothrow) CVarnelleClassFactory;
}

HRESULT CVarnelleClassFactory::CreateInstance(IUnknown* outer, REFIID iid, void** object) {
    return CVarnelleObject::Create(outer, iid, object);
}

HRESULT CVarnelleClassFactory::LockServer(BOOL lock) {
    if (lock)
        LockModule();
    else
        UnlockModule();
    return S_OK;
}
