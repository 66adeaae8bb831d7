/* Lookup and navigation share only the core helpers; this header names the subsystem's place in
 * the include order (traverse -> lookup -> core). */
#ifndef POMEL_AVL_SRC_LOOKUP_LOOKUP_H
#define POMEL_AVL_SRC_LOOKUP_LOOKUP_H

#include "../core/core.h"

#endif
