/*
 * Indexes the decoded message's NodeChange objects by packed GUID, finds the first DOCUMENT node
 * as root, and builds per-parent child lists that hold only nodes whose parent chain reaches that
 * root. The constructor runs in two passes: the first fills the key-to-node table and picks the
 * root, and the second calls attachedNodes() before grouping the attached nodes under their
 * parentIndex GUID and ordering each group by position string. children() then answers from that
 * finished table and never changes it, so a tree is read-only once built.
 */
#include "core/formats/fig/FigNodeTree.h"

#include <algorithm>

namespace FigImport {

// The session ID fills the high 32 bits and the local ID the low 32; for example, sessionID 3 and
// localID 7 give (3 << 32) | 7 = 12884901895.
NodeKey keyOf(const KiwiValue& guid)
{
    const auto session = static_cast<uint32_t>(guid[QStringLiteral("sessionID")].toInt());
    const auto local = static_cast<uint32_t>(guid[QStringLiteral("localID")].toInt());
    return (NodeKey(session) << 32) | local;
}

NodeTree::NodeTree(const KiwiValue& message)
{
    const QString guidName = QStringLiteral("guid");
    const QString parentIndex = QStringLiteral("parentIndex");
    for (const KiwiValue& node : message[QStringLiteral("nodeChanges")].elements()) {
        // Entries that are not objects, or that carry no guid, cannot be keyed and are skipped; a
        // later entry with the same key replaces the earlier one in the table.
        if (!node.isObject() || !node.has(guidName))
            continue;
        const NodeKey key = keyOf(node[guidName]);
        m_nodes.insert(key, &node);
        // Only the first DOCUMENT node seen becomes the root; any further ones are treated as
        // ordinary nodes.
        if (!m_root && node[QStringLiteral("type")].enumName() == QLatin1String("DOCUMENT"))
            m_root = &node;
    }

    struct Entry {
        QByteArray position;
        const KiwiValue* node;
    };
    const QSet<NodeKey> attached = attachedNodes();
    QHash<NodeKey, std::vector<Entry>> children;
    for (auto it = m_nodes.cbegin(); it != m_nodes.cend(); ++it) {
        const KiwiValue& node = *it.value();
        // The root has no parent to be listed under, and nodes whose chain never reaches the root
        // are kept out of every child list.
        if (&node == m_root || !attached.contains(it.key()))
            continue;
        const KiwiValue& index = node[parentIndex];
        children[keyOf(index[guidName])].push_back(
            {index[QStringLiteral("position")].toString().toUtf8(), &node});
    }
    for (auto it = children.begin(); it != children.end(); ++it) {
        std::vector<Entry>& entries = it.value();
        // Byte-wise comparison orders "a" before "ab" before "b"; stable_sort keeps equal
        // positions in the order they came out of the hash.
        std::stable_sort(entries.begin(), entries.end(),
            [](const Entry& a, const Entry& b) { return a.position < b.position; });
        std::vector<const KiwiValue*>& list = m_children[it.key()];
        list.reserve(entries.size());
        for (const Entry& entry : entries)
            list.push_back(entry.node);
    }
}

// Which nodes hang from the document: each parent chain is walked once, and
// every node on it learns the answer, so the check is linear; a chain that
// comes back to a node already on it loops and is dropped.
QSet<NodeKey> NodeTree::attachedNodes() const
{
    const QString parentIndex = QStringLiteral("parentIndex");
    const QString guidName = QStringLiteral("guid");
    QHash<NodeKey, bool> known;
    for (auto it = m_nodes.cbegin(); it != m_nodes.cend(); ++it) {
        std::vector<NodeKey> path;
        QSet<NodeKey> onPath;
        NodeKey key = it.key();
        bool attached = false;
        for (;;) {
            // A key already decided by an earlier chain ends the walk, and its answer is copied to
            // every node walked so far.
            const auto seen = known.constFind(key);
            if (seen != known.cend()) {
                attached = seen.value();
                break;
            }
            const KiwiValue* node = m_nodes.value(key, nullptr);
            // A parent missing from the table, or a key already on this chain, means the chain is
            // cut or loops, so everything on it stays unattached.
            if (!node || onPath.contains(key))
                break;
            if (node == m_root) {
                attached = true;
                break;
            }
            path.push_back(key);
            onPath.insert(key);
            // A node without parentIndex that is not the root ends the chain unattached.
            if (!node->has(parentIndex))
                break;
            key = keyOf((*node)[parentIndex][guidName]);
        }
        for (NodeKey k : path)
            known.insert(k, attached);
    }
    QSet<NodeKey> result;
    for (auto it = known.cbegin(); it != known.cend(); ++it) {
        if (it.value())
            result.insert(it.key());
    }
    return result;
}

const std::vector<const KiwiValue*>& NodeTree::children(const KiwiValue& parent) const
{
    // The static empty list lets the method always return a reference, even for parents with no
    // children.
    static const std::vector<const KiwiValue*> none;
    const auto it = m_children.constFind(keyOf(parent[QStringLiteral("guid")]));
    return it == m_children.cend() ? none : it.value();
}

} // namespace FigImport
