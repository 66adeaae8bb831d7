// SPDX-License-Identifier: MIT
// One random sequence of operations driven through both faces at once: the C calls on one set of
// records, the C++ set on a second, identical set of records, and an ordered map from key to
// record as the model. After every operation the two trees must be the same node for node: the
// root, and for every record, linked or not, its links as the records they lead to, its
// right_thread and its balance. Both trees must also pass the checker and hold the model's keys,
// and every result must be the model's.
#include "cxx_support.h"
#include "tree_probe.h"

#include <map>
#include <random>
#include <unordered_map>

using namespace avltest;

namespace
{

// The set's insertion as a yes or no.
bool set_insert(ItemSet &s, Item &item) { return s.insert(item).second; }

// A face's records, numbered: items[k] is record k and twins[k] record range + k, both with key
// 2k, so that a twin is a second record whose key may be linked already. Odd keys are never
// linked.
class Records
{
  public:
    explicit Records(int range)
    {
        for (int k = 0; k < 2 * range; ++k) {
            records_.push_back(std::make_unique<Item>(2 * (k % range)));
            numbers_[&records_.back()->node] = k;
        }
    }
    int count() const { return static_cast<int>(records_.size()); }
    Item &record(int r) const { return *records_[static_cast<size_t>(r)]; }

    // The number of the record whose header this is; -1 for NULL, -2 for no record of these.
    int number(const e_avl_node *node) const
    {
        if (node == nullptr) {
            return -1;
        }
        const auto it = numbers_.find(node);
        return it == numbers_.end() ? -2 : it->second;
    }

    // Record r's header with its links as record numbers, comparable across faces.
    Fields header(int r) const
    {
        const e_avl_node &n = record(r).node;
        return Fields{number(n.left), number(n.right), n.right_thread, n.balance};
    }

  private:
    std::vector<std::unique_ptr<Item>> records_;
    std::unordered_map<const e_avl_node *, int> numbers_;
};

testing::AssertionResult same_trees(const Records &c, const e_avl_node *c_root, const Records &cxx,
                                    const e_avl_node *cxx_root)
{
    if (c.number(c_root) != cxx.number(cxx_root)) {
        return testing::AssertionFailure()
               << "root: record " << c.number(c_root) << " for the C calls, "
               << cxx.number(cxx_root) << " for the set";
    }
    for (int r = 0; r < c.count(); ++r) {
        const Fields by_c = c.header(r);
        const Fields by_set = cxx.header(r);
        if (!(by_c == by_set)) {
            return testing::AssertionFailure() << "record " << r << " (key " << c.record(r).key
                                               << "): C calls " << by_c << ", set " << by_set;
        }
    }
    return testing::AssertionSuccess();
}

} // namespace

TEST(TwoFacesTest, RandomOperationsBuildTheSameTreeNodeByNode)
{
    for (const Seed &seed : test_seeds(9000, 60)) {
        SCOPED_TRACE(seed_trace(seed));
        std::mt19937 rng(seed.value);
        // Mostly small trees, where every case is near the root, some of a few hundred nodes.
        const int range = 1 + static_cast<int>(rng() % (seed.round % 4 == 0 ? 300 : 40));
        Records c(range);
        Records cxx(range);
        e_avl_node *c_root = nullptr;
        ItemSet s;
        std::map<int, int> model; // key -> number of the record linked under it
        // A bias toward inserts grows the trees, then one toward deletes shrinks them again.
        for (int phase = 0; phase < 2; ++phase) {
            const unsigned insert_share = phase == 0 ? 65 : 35;
            for (int step = 0; step < 3 * range + 4; ++step) {
                const int r = static_cast<int>(rng() % static_cast<unsigned>(c.count()));
                const int key = c.record(r).key;
                const auto linked = model.find(key);
                std::string op;
                if (rng() % 100 < insert_share) {
                    // Fresh, already linked, or a twin whose key is taken: the last two refused.
                    op = "insert record " + std::to_string(r);
                    int hc = -1;
                    const bool by_c = e_avl_insert(nullptr, 0, &c_root, &c.record(r).node, &hc,
                                                   compare_items) == &c.record(r).node;
                    const bool by_set = set_insert(s, cxx.record(r));
                    const bool fresh = linked == model.end();
                    ASSERT_EQ(by_c, fresh) << op;
                    ASSERT_EQ(by_set, fresh) << op;
                    if (fresh) {
                        model[key] = r;
                    }
                } else if (rng() % 2 == 0) {
                    // By key, one in five between or past the records' keys.
                    const int k =
                        rng() % 5 == 0
                            ? static_cast<int>(rng() % static_cast<unsigned>(2 * range + 2)) - 1
                            : key;
                    op = "erase key " + std::to_string(k);
                    Item probe(k);
                    int hc = -1;
                    const int by_c = c.number(
                        e_avl_delete(nullptr, 0, &c_root, &probe.node, &hc, compare_items));
                    Item *erased = s.erase_key(k);
                    const int by_set = erased == nullptr ? -1 : cxx.number(&erased->node);
                    const auto at = model.find(k);
                    const int expected = at == model.end() ? -1 : at->second;
                    ASSERT_EQ(by_c, expected) << op;
                    ASSERT_EQ(by_set, expected) << op;
                    if (at != model.end()) {
                        model.erase(at);
                    }
                } else {
                    // This very record: the set refuses a record that is not the one linked
                    // under its key; the C calls, which delete by key only, are not called then.
                    op = "erase record " + std::to_string(r);
                    const bool is_linked = linked != model.end() && linked->second == r;
                    ASSERT_EQ(s.erase(cxx.record(r)), is_linked) << op;
                    if (is_linked) {
                        int hc = -1;
                        ASSERT_EQ(e_avl_delete(nullptr, 0, &c_root, &c.record(r).node, &hc,
                                               compare_items),
                                  &c.record(r).node)
                            << op;
                        model.erase(linked);
                    }
                }
                ASSERT_TRUE(same_trees(c, c_root, cxx, s.root())) << "after " << op;
                ASSERT_TRUE(check_tree(c_root, static_cast<long>(model.size()))) << op;
                ASSERT_TRUE(check_tree(s.root(), static_cast<long>(model.size()))) << op;
                std::vector<int> keys;
                for (const auto &entry : model) {
                    keys.push_back(entry.first);
                }
                ASSERT_EQ(keys_by_threads(s.root()), keys) << op;
            }
        }
    }
}
