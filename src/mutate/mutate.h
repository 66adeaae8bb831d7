/* SPDX-License-Identifier: MIT */
/* The mutation subsystem's place in the include order (mutate -> core). */
#ifndef POMEL_AVL_SRC_MUTATE_MUTATE_H
#define POMEL_AVL_SRC_MUTATE_MUTATE_H

#include "../core/core.h"
#include "pomel_avl/internal/mutate.hpp"

#endif
