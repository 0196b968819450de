#include "core/formats/svg/SvgXml.h"

#include <pugixml.hpp>

#include <vector>

namespace svg {

namespace {

Failure fail(const char* text)
{
    return Failure{QString::fromUtf8(text)};
}

// Walks the tree without recursion, so depth is checked before anything
// else in the reader recurses over it.
bool withinLimits(const pugi::xml_document& doc, const XmlLimits& limits, QString* why)
{
    struct Frame {
        pugi::xml_node node;
        int depth;
    };
    std::vector<Frame> stack{{doc.document_element(), 1}};
    int elements = 0;
    while (!stack.empty()) {
        const Frame frame = stack.back();
        stack.pop_back();
        if (++elements > limits.maxElements) {
            *why = QStringLiteral("This SVG has more than %1 elements").arg(limits.maxElements);
            return false;
        }
        if (frame.depth > limits.maxDepth) {
            *why = QStringLiteral("This SVG nests elements more than %1 deep").arg(limits.maxDepth);
            return false;
        }
        for (pugi::xml_node child = frame.node.first_child(); child; child = child.next_sibling())
            if (child.type() == pugi::node_element)
                stack.push_back({child, frame.depth + 1});
    }
    return true;
}

bool declaresEntities(const pugi::xml_document& doc)
{
    for (pugi::xml_node node = doc.first_child(); node; node = node.next_sibling()) {
        if (node.type() == pugi::node_doctype && std::string_view(node.value()).find("<!ENTITY") != std::string_view::npos)
            return true;
    }
    return false;
}

} // namespace

Result<std::shared_ptr<pugi::xml_document>> parseXml(QByteArray data, const XmlLimits& limits)
{
    if (data.isEmpty())
        return fail("The SVG file is empty");
    if (data.size() > limits.maxBytes)
        return Failure{QStringLiteral("This SVG is larger than %1 MB").arg(limits.maxBytes / (1024 * 1024))};

    // The tree points into the text it was parsed from, so both live as long as it.
    struct Parsed {
        QByteArray text;
        pugi::xml_document doc;
    };
    auto held = std::make_shared<Parsed>();
    held->text = std::move(data);
    const std::shared_ptr<pugi::xml_document> doc(held, &held->doc);
    const unsigned flags = pugi::parse_cdata | pugi::parse_escapes | pugi::parse_wconv_attribute | pugi::parse_eol
        | pugi::parse_doctype | pugi::parse_ws_pcdata_single;
    const pugi::xml_parse_result parsed =
        doc->load_buffer_inplace(held->text.data(), size_t(held->text.size()), flags);
    if (!parsed)
        return Failure{QStringLiteral("This SVG is not well-formed XML (%1 at byte %2)")
                           .arg(QString::fromUtf8(parsed.description()))
                           .arg(parsed.offset)};
    if (declaresEntities(*doc))
        return fail("This SVG declares XML entities, which are not read");

    const pugi::xml_node root = doc->document_element();
    const std::string_view rootName = root ? root.name() : "";
    if (rootName != "svg" && !rootName.ends_with(":svg"))
        return fail("This file has no <svg> root element");

    QString why;
    if (!withinLimits(*doc, limits, &why))
        return Failure{why};
    return doc;
}

} // namespace svg
