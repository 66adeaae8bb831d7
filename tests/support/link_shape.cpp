// SPDX-License-Identifier: MIT
#include "link_shape.h"

#include <cctype>

namespace avltest
{

namespace
{

// Parses a textual tree description by recursive descent and then threads the result. The parser
// takes nodes from the caller's pool and sets only child links and the balances as written.
// link_shape then lists the nodes in order, rejects keys that do not ascend, and turns each NULL
// right link into a thread. A syntax error travels up as NULL, and its message ends up in the test
// failure.
class ShapeParser
{
  public:
    ShapeParser(Pool &pool, const std::string &text) : pool_(pool), text_(text) {}

    e_avl_node *parse()
    {
        e_avl_node *root = node();
        if (ok_ && pos_ != text_.size()) {
            fail("trailing text");
        }
        return ok_ ? root : nullptr;
    }

    const std::string &error() const { return error_; }

  private:
    bool at(char c) const { return pos_ < text_.size() && text_[pos_] == c; }

    void fail(const std::string &what)
    {
        // Only the first error is kept: callers up the recursion go on to fail at the same spot,
        // and their messages would hide the cause.
        if (ok_) {
            error_ = what + " at offset " + std::to_string(pos_) + " of \"" + text_ + "\"";
        }
        ok_ = false;
    }

    // An empty side is a NULL link; anything else is a node.
    e_avl_node *side() { return at(',') || at(')') ? nullptr : node(); }

    e_avl_node *node()
    {
        const size_t start = pos_;
        // A '-' before the digits is the key's sign, one after them the balance: "-5-" is key -5
        // with balance -1.
        if (at('-')) {
            ++pos_;
        }
        while (pos_ < text_.size() && std::isdigit(static_cast<unsigned char>(text_[pos_]))) {
            ++pos_;
        }
        if (pos_ == start || (pos_ == start + 1 && text_[start] == '-')) {
            fail("expected a key");
            return nullptr;
        }
        Item *item = pool_.make(std::stoi(text_.substr(start, pos_ - start)));
        e_avl_node *n = &item->node;
        n->left = nullptr;
        n->right = nullptr;
        n->right_thread = 0;
        n->balance = 0;
        if (at('+') || at('-')) {
            n->balance = static_cast<int8_t>(at('+') ? 1 : -1);
            ++pos_;
        }
        if (at('(')) {
            ++pos_;
            n->left = side();
            if (!at(',')) {
                fail("expected ','");
                return nullptr;
            }
            ++pos_;
            n->right = side();
            if (!at(')')) {
                fail("expected ')'");
                return nullptr;
            }
            ++pos_;
            if (n->left == nullptr && n->right == nullptr) {
                fail("\"()\" with both sides empty");
            }
        }
        return ok_ ? n : nullptr;
    }

    Pool &pool_;
    // A reference, so the text must outlive the parser.
    const std::string &text_;
    size_t pos_ = 0;
    bool ok_ = true;
    std::string error_;
};

} // namespace

e_avl_node *link_shape(Pool &pool, const std::string &text, e_avl_node *last_thread)
{
    ShapeParser parser(pool, text);
    e_avl_node *root = parser.parse();
    if (root == nullptr) {
        ADD_FAILURE() << "link_shape: " << parser.error();
        return nullptr;
    }
    // Every right link is still a child link or NULL here; a NULL one becomes the thread.
    const std::vector<e_avl_node *> order = nodes_in_order(root);
    for (size_t i = 0; i < order.size(); ++i) {
        // Equal keys are rejected too, since the order must be strict.
        if (i + 1 < order.size() && key_of(order[i]) >= key_of(order[i + 1])) {
            ADD_FAILURE() << "link_shape: keys out of order in \"" << text << "\"";
            return nullptr;
        }
        if (order[i]->right == nullptr) {
            order[i]->right_thread = 1;
            // In "20+(,30+(,40))" only 40 has a NULL right link, so it alone gets a thread, to
            // last_thread.
            order[i]->right = i + 1 < order.size() ? order[i + 1] : last_thread;
        }
    }
    return root;
}

} // namespace avltest
