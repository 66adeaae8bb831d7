/* SPDX-License-Identifier: MIT */
/* The traversal subsystem's place in the include order (traverse -> lookup -> core). */
#ifndef POMEL_AVL_SRC_TRAVERSE_TRAVERSE_H
#define POMEL_AVL_SRC_TRAVERSE_TRAVERSE_H

#include "../lookup/lookup.h"
#include "pomel_avl/internal/traverse.hpp"

#endif
