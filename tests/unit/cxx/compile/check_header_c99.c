// expect: compiles
// The checker header is plain C99.
#include "pomel_avl_check.h"

int tree_ok(const e_avl_node *root, e_avl_compare_fn compare)
{
    e_avl_check_result r = e_avl_check_tree(root, compare, E_AVL_CHECK_ANY_COUNT);
    return r.code == E_AVL_CHECK_OK && r.message != NULL;
}
