/* Insertion and deletion as the C calls instantiate them. The internal operations (the insertion
 * worker, the predecessor unlink, the repairs) are the engine's; white-box tests reach them
 * through this header. */
#ifndef POMEL_AVL_SRC_MUTATE_MUTATE_H
#define POMEL_AVL_SRC_MUTATE_MUTATE_H

#include "../core/core.h"
#include "pomel_avl/internal/mutate.hpp"

using pomel_avl::internal::e_avl_insert_recursive;
using pomel_avl::internal::E_AVL_PATH_MAX;
using pomel_avl::internal::e_avl_rebalance_left_shrunk;
using pomel_avl::internal::e_avl_rebalance_right_shrunk;
using pomel_avl::internal::e_avl_unlink_predecessor;

#endif
