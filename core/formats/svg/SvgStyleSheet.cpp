/*
 * Parses the rules of a CSS style sheet into selector chains and declarations, and finds the rules
 * that match a pugixml element. add strips comments, skips at-rules, splits each comma list with
 * parseSelector, and stores every selector as its own rule with its specificity and sheet order.
 * index files each rule under the id, first class or type of its last compound, or in the
 * catch-all list. matching collects candidates from those lists, checks each right to left with
 * matchesFrom under a per-rule and a sheet-wide step budget, and returns the declarations from
 * least to most specific.
 */
#include "core/formats/svg/SvgStyleSheet.h"

#include "core/formats/svg/SvgValues.h"

#include <algorithm>
#include <optional>

namespace svg {

namespace {

std::string withoutComments(std::string_view css)
{
    std::string out;
    out.reserve(css.size());
    size_t pos = 0;
    while (pos < css.size()) {
        const size_t open = css.find("/*", pos);
        if (open == std::string_view::npos) {
            out.append(css.substr(pos));
            break;
        }
        out.append(css.substr(pos, open - pos));
        const size_t close = css.find("*/", open + 2);
        if (close == std::string_view::npos)
            break;
        pos = close + 2;
    }
    return out;
}

bool isNameChar(char c)
{
    return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_';
}

// Returns the run of name characters at pos and moves pos past it. When the character at pos is
// not a name character, it returns an empty string and leaves pos where it was.
std::string readName(std::string_view text, size_t& pos)
{
    const size_t start = pos;
    while (pos < text.size() && isNameChar(text[pos]))
        ++pos;
    return std::string(text.substr(start, pos - start));
}

// Reads the body of an attribute selector from just after '[' up to the next ']', and leaves pos
// after the ']'. "fill" gives a name only. "fill='red'" gives name fill, value red and hasValue.
// The operators ~= |= ^= $= *= return false, so the whole selector is skipped. An empty name or a
// missing ']' also returns false.
bool readAttribute(std::string_view text, size_t& pos, StyleSheet::Compound::Attribute* out)
{
    const size_t close = text.find(']', pos);
    if (close == std::string_view::npos)
        return false;
    const std::string_view body = trimmed(text.substr(pos, close - pos));
    pos = close + 1;
    const size_t equals = body.find('=');
    if (equals == std::string_view::npos) {
        out->name = std::string(body);
        return !out->name.empty();
    }
    if (equals > 0 && std::string_view("~|^$*").find(body[equals - 1]) != std::string_view::npos)
        return false;
    out->name = std::string(trimmed(body.substr(0, equals)));
    std::string_view value = trimmed(body.substr(equals + 1));
    // Quotes are stripped only as a matching pair, so 'red keeps its quote.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
        value = value.substr(1, value.size() - 2);
    out->value = std::string(value);
    out->hasValue = true;
    return !out->name.empty();
}

// Parses one selector of a comma-separated list; nothing when it uses
// something we do not match.
std::optional<std::vector<StyleSheet::Compound>> parseSelector(std::string_view text)
{
    std::vector<StyleSheet::Compound> compounds;
    StyleSheet::Compound current;
    bool hasContent = false;
    // A '>' is held here until the next compound closes. That compound takes it as its combinator,
    // so each combinator describes the link to the compound on its left.
    char pendingCombinator = ' ';
    size_t pos = 0;
    // Closes the current compound only if something was read into it, so runs of white space never
    // make empty compounds.
    auto finish = [&] {
        if (hasContent) {
            current.combinator = pendingCombinator;
            compounds.push_back(std::move(current));
            current = {};
            hasContent = false;
            pendingCombinator = ' ';
        }
    };
    while (pos < text.size()) {
        const char c = text[pos];
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
            finish();
            ++pos;
        } else if (c == '>') {
            finish();
            // A selector that begins with '>' is refused.
            if (compounds.empty())
                return std::nullopt;
            pendingCombinator = '>';
            ++pos;
        } else if (c == '*') {
            hasContent = true;
            ++pos;
        } else if (c == '#' || c == '.') {
            ++pos;
            const std::string name = readName(text, pos);
            if (name.empty())
                return std::nullopt;
            (c == '#' ? current.id : (current.classes.emplace_back(), current.classes.back())) = name;
            hasContent = true;
        } else if (c == '[') {
            ++pos;
            StyleSheet::Compound::Attribute attribute;
            if (!readAttribute(text, pos, &attribute))
                return std::nullopt;
            current.attributes.push_back(std::move(attribute));
            hasContent = true;
        } else if (c == ':') {
            ++pos;
            // Only :first-child is accepted. Any other pseudo-class is refused, and so is "::x",
            // because readName stops at the second ':' and returns an empty name.
            if (readName(text, pos) != "first-child")
                return std::nullopt;
            current.firstChild = true;
            hasContent = true;
        } else if (isNameChar(c)) {
            // A type name must open its compound: "*div" and ".a b" followed directly by a name
            // within one compound are refused, while "div.a" is accepted.
            if (hasContent)
                return std::nullopt;
            current.type = readName(text, pos);
            hasContent = true;
        } else {
            return std::nullopt;
        }
    }
    finish();
    // A trailing '>' ("a >") leaves a pending combinator, and empty text leaves no compounds; both
    // are refused.
    if (compounds.empty() || pendingCombinator != ' ')
        return std::nullopt;
    return compounds;
}

// Ids weigh 10000, classes, attributes and :first-child weigh 100, and types weigh 1; '*' adds
// nothing. For example, "div.a > #b" gives 10000 + 100 + 1 = 10101.
int specificityOf(const std::vector<StyleSheet::Compound>& selector)
{
    int ids = 0, classes = 0, types = 0;
    for (const StyleSheet::Compound& compound : selector) {
        ids += compound.id.empty() ? 0 : 1;
        classes += int(compound.classes.size() + compound.attributes.size()) + (compound.firstChild ? 1 : 0);
        types += compound.type.empty() ? 0 : 1;
    }
    return ids * 10000 + classes * 100 + types;
}

// Compares whole words of the class attribute split on ASCII white space, so the name "a" does not
// match class "ab".
bool hasClass(const pugi::xml_node& element, const std::string& name)
{
    std::string_view classes = element.attribute("class").value();
    while (!classes.empty()) {
        classes = trimmed(classes);
        const size_t end = std::min(classes.find_first_of(" \t\r\n"), classes.size());
        if (classes.substr(0, end) == name)
            return true;
        classes.remove_prefix(end);
    }
    return false;
}

// Every part of the compound must hold. The type is compared with the local name, so "rect" also
// matches "svg:rect". A valueless [attr] only needs the attribute to be present.
bool matchesCompound(const pugi::xml_node& element, const StyleSheet::Compound& compound)
{
    if (!compound.type.empty() && localName(element) != compound.type)
        return false;
    if (!compound.id.empty() && compound.id != element.attribute("id").value())
        return false;
    for (const std::string& name : compound.classes)
        if (!hasClass(element, name))
            return false;
    for (const StyleSheet::Compound::Attribute& attribute : compound.attributes) {
        const pugi::xml_attribute found = element.attribute(attribute.name.c_str());
        if (!found || (attribute.hasValue && attribute.value != found.value()))
            return false;
    }
    // :first-child fails only if an element comes before this one; text and comment siblings are
    // ignored.
    if (compound.firstChild) {
        for (pugi::xml_node before = element.previous_sibling(); before; before = before.previous_sibling())
            if (before.type() == pugi::node_element)
                return false;
    }
    return true;
}

// `budget` bounds the backtracking a hostile selector on a deep tree could cause.
bool matchesFrom(const pugi::xml_node& element, const std::vector<StyleSheet::Compound>& selector, size_t index,
                 int& budget)
{
    // Checks selector[index] on this element, then looks among its ancestors for the compound to
    // its left. With ' ' every element ancestor is tried, which backtracks through the recursion.
    // With '>' only the parent is tried. Each call spends one step of budget, and once budget is
    // negative every call returns false.
    if (--budget < 0 || !matchesCompound(element, selector[index]))
        return false;
    if (index == 0)
        return true;
    const char combinator = selector[index].combinator;
    // The walk stops at the document node, because its type is not node_element.
    for (pugi::xml_node parent = element.parent(); parent && parent.type() == pugi::node_element;
         parent = parent.parent()) {
        if (matchesFrom(parent, selector, index - 1, budget))
            return true;
        if (combinator == '>')
            return false;
    }
    return false;
}

} // namespace

// "svg:rect" gives "rect"; a name without a colon is returned whole.
std::string_view localName(const pugi::xml_node& node)
{
    const std::string_view name = node.name();
    const size_t colon = name.find(':');
    return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

// Splits at each ';' and drops items that have no ':' or an empty name. The name is lower-cased,
// but the value keeps its case.
std::vector<Declaration> parseDeclarations(std::string_view input)
{
    const std::string text = withoutComments(input);
    std::vector<Declaration> out;
    std::string_view rest = text;
    while (!rest.empty()) {
        const size_t end = std::min(rest.find(';'), rest.size());
        const std::string_view item = rest.substr(0, end);
        // The min keeps remove_prefix in range when the last item has no ';'.
        rest.remove_prefix(std::min(end + 1, rest.size()));
        const size_t colon = item.find(':');
        if (colon == std::string_view::npos)
            continue;
        Declaration declaration;
        declaration.name = lowered(trimmed(item.substr(0, colon)));
        std::string_view value = trimmed(item.substr(colon + 1));
        // Only the last '!' is checked, so "red ! IMPORTANT" gives value "red" with important set.
        const size_t bang = value.rfind('!');
        if (bang != std::string_view::npos && lowered(trimmed(value.substr(bang + 1))) == "important") {
            declaration.important = true;
            value = trimmed(value.substr(0, bang));
        }
        declaration.value = std::string(value);
        if (!declaration.name.empty())
            out.push_back(std::move(declaration));
    }
    return out;
}

// Rules from repeated calls accumulate, and their order numbers continue from the rules already
// stored.
void StyleSheet::add(std::string_view input)
{
    const std::string css = withoutComments(input);
    std::string_view rest = css;
    while (true) {
        rest = trimmed(rest);
        if (rest.empty())
            break;
        if (rest.front() == '@') {
            // At-rules: skip the statement or its block.
            const size_t semicolon = rest.find(';'), brace = rest.find('{');
            ++m_skipped;
            if (semicolon == std::string_view::npos && brace == std::string_view::npos)
                break;
            // A ';' before any '{' ends a statement such as @import. When there is no ';',
            // semicolon is npos and is never smaller than brace, so the block branch runs.
            if (semicolon < brace) {
                rest.remove_prefix(semicolon + 1);
                continue;
            }
            size_t depth = 0, pos = brace;
            for (; pos < rest.size(); ++pos) {
                depth += rest[pos] == '{';
                if (rest[pos] == '}' && --depth == 0)
                    break;
            }
            // When braces never balance, pos reaches the end and the min removes all of the
            // remaining text.
            rest.remove_prefix(std::min(pos, rest.size() - 1) + 1);
            continue;
        }
        const size_t open = rest.find('{');
        // The body ends at the first '}' after '{'; nesting is not tracked for ordinary rules.
        const size_t close = rest.find('}', open);
        if (open == std::string_view::npos || close == std::string_view::npos)
            break;
        const std::vector<Declaration> declarations = parseDeclarations(rest.substr(open + 1, close - open - 1));
        std::string_view selectors = rest.substr(0, open);
        rest.remove_prefix(close + 1);
        while (!selectors.empty()) {
            const size_t comma = std::min(selectors.find(','), selectors.size());
            // "a, b { ... }" becomes two rules with the same declarations and consecutive order
            // numbers.
            const std::optional<std::vector<Compound>> selector = parseSelector(trimmed(selectors.substr(0, comma)));
            selectors.remove_prefix(std::min(comma + 1, selectors.size()));
            if (!selector) {
                // Each selector that fails is counted on its own, and the other selectors of the
                // list are still added.
                ++m_skipped;
                continue;
            }
            m_rules.push_back({*selector, declarations, specificityOf(*selector), int(m_rules.size())});
            index(int(m_rules.size()) - 1);
        }
    }
}

// The last compound is the one tested against the element itself, so filing a rule by that
// compound lets matching look only at rules that could match. A compound with only attributes,
// :first-child or '*' goes into m_anyElement.
void StyleSheet::index(int rule)
{
    const Compound& last = m_rules[size_t(rule)].selector.back();
    if (!last.id.empty())
        m_byId[last.id].push_back(rule);
    else if (!last.classes.empty())
        m_byClass[last.classes.front()].push_back(rule);
    else if (!last.type.empty())
        m_byType[last.type].push_back(rule);
    else
        m_anyElement.push_back(rule);
}

std::vector<const Declaration*> StyleSheet::matching(const pugi::xml_node& element) const
{
    if (m_rules.empty())
        return {};
    // Rules in the catch-all list are tried on every element.
    std::vector<int> candidates = m_anyElement;
    const auto take = [&](const std::unordered_map<std::string, std::vector<int>>& rules, std::string_view key) {
        if (key.empty())
            return;
        const auto found = rules.find(std::string(key));
        if (found != rules.end())
            candidates.insert(candidates.end(), found->second.begin(), found->second.end());
    };
    take(m_byId, element.attribute("id").value());
    take(m_byType, localName(element));
    std::string_view classes = element.attribute("class").value();
    while (!(classes = trimmed(classes)).empty()) {
        const size_t end = std::min(classes.find_first_of(" \t\r\n"), classes.size());
        take(m_byClass, classes.substr(0, end));
        classes.remove_prefix(end);
    }
    // A class written twice ("a a") finds the same rules twice, so duplicates are removed here;
    // the sort also puts candidates back into sheet order.
    std::sort(candidates.begin(), candidates.end());
    candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());

    std::vector<const Rule*> matched;
    for (const int index : candidates) {
        if (m_matchStepsLeft <= 0)
            break;
        const Rule& rule = m_rules[size_t(index)];
        // Each rule gets at most 20000 steps, or the sheet-wide remainder when that is smaller.
        // m_matchStepsLeft is mutable so that const calls can spend it.
        const int start = int(std::min<int64_t>(20000, m_matchStepsLeft));
        int budget = start;
        const bool matches = matchesFrom(element, rule.selector, rule.selector.size() - 1, budget);
        // Subtracts the steps used: a start of 20000 that ends with a budget of 19995 spends 5. A
        // search that ran out is charged its full start.
        m_matchStepsLeft -= start - std::max(budget, 0);
        // A rule whose search ran past its budget is not counted as a match.
        if (matches && budget >= 0)
            matched.push_back(&rule);
    }
    // Least specific rules come first and ties keep sheet order, so a caller that applies the
    // declarations in turn lets the winning rule come last.
    std::stable_sort(matched.begin(), matched.end(), [](const Rule* a, const Rule* b) {
        return a->specificity != b->specificity ? a->specificity < b->specificity : a->order < b->order;
    });
    std::vector<const Declaration*> out;
    // The pointers lead into m_rules, and add may reallocate that vector, so they stay valid only
    // until the next call to add.
    for (const Rule* rule : matched)
        for (const Declaration& declaration : rule->declarations)
            out.push_back(&declaration);
    return out;
}

} // namespace svg
