/* SPDX-License-Identifier: MIT */
// expect: needs C..17 or later
#include "pomel_avl.hpp"
