// The class library's non-window part in one include.
#pragma once

#include "port/coll.h"
#include "port/cstring.h"
#include "port/exceptions.h"
#include "port/file.h"
#include "port/os.h"
#include "port/runtime.h"
#include "port/types.h"
