#pragma once

#include "core/formats/fig/KiwiValue.h"

#include <QHash>
#include <QSet>

#include <cstdint>
#include <vector>

namespace FigImport {

// A node's GUID {sessionID, localID} packed into one key.
using NodeKey = uint64_t;
NodeKey keyOf(const KiwiValue& guid);

// The node tree of a decoded message: every NodeChange by GUID and each node's
// children in drawing order (bottom first), sorted by their fractional-index
// position strings compared byte by byte. Nodes whose parent is missing, and
// parent chains that loop, are left out of the tree. Holds pointers into the
// message, which must outlive it.
class NodeTree {
public:
    explicit NodeTree(const KiwiValue& message);

    const KiwiValue* node(NodeKey key) const { return m_nodes.value(key, nullptr); }
    // The DOCUMENT node, or null.
    const KiwiValue* root() const { return m_root; }
    const std::vector<const KiwiValue*>& children(const KiwiValue& parent) const;
    int nodeCount() const { return int(m_nodes.size()); }

private:
    QSet<NodeKey> attachedNodes() const;

    QHash<NodeKey, const KiwiValue*> m_nodes;
    QHash<NodeKey, std::vector<const KiwiValue*>> m_children;
    const KiwiValue* m_root = nullptr;
};

} // namespace FigImport
