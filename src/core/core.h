/* SPDX-License-Identifier: MIT */
/* What every C call shares: the public header and the engine, whose algorithms each export
 * instantiates with the caller's function pointer. */
#ifndef POMEL_AVL_SRC_CORE_CORE_H
#define POMEL_AVL_SRC_CORE_CORE_H

#include "pomel_avl.h"

#include "pomel_avl/internal/core.hpp"

#endif
