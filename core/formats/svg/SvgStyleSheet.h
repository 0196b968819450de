#pragma once

#include <pugixml.hpp>

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace svg {

// One "name: value" pair of a style attribute or a style rule.
struct Declaration {
    std::string name;   // lower case
    std::string value;  // trimmed, "!important" removed
    bool important = false;
};

// Reads "a: b; c: d" (a style attribute or a rule body). Comments are skipped.
std::vector<Declaration> parseDeclarations(std::string_view text);

// The simple selectors of a <style> sheet: type, universal, #id, .class,
// [attr], [attr=value] and :first-child, combined by descendant and child
// combinators, in comma-separated lists. Rules with anything else (other
// pseudo-classes, at-rules) are skipped and counted in `skippedRules`.
class StyleSheet {
public:
    void add(std::string_view css);
    bool isEmpty() const { return m_rules.empty(); }
    int skippedRules() const { return m_skipped; }

    // Declarations of the matching rules, least specific first (sheet order
    // breaks ties), so applying them in order lets the winner come last.
    // Matching has one budget of selector steps for the whole read (a step is one compound
    // tried on one element): once it is spent, no further rule matches and matchingSpent()
    // says so, so a long sheet over a large drawing cannot take minutes.
    std::vector<const Declaration*> matching(const pugi::xml_node& element) const;
    bool matchingSpent() const { return m_matchStepsLeft <= 0; }
    static constexpr int64_t kMatchSteps = 2'000'000;

    struct Compound {
        std::string type;  // empty = any
        std::string id;
        std::vector<std::string> classes;
        struct Attribute {
            std::string name;
            std::string value;
            bool hasValue = false;
        };
        std::vector<Attribute> attributes;
        bool firstChild = false;
        char combinator = ' ';  // how this compound relates to the one before it
    };
    struct Rule {
        std::vector<Compound> selector;  // leftmost first
        std::vector<Declaration> declarations;
        int specificity = 0;
        int order = 0;
    };

private:
    void index(int rule);

    mutable int64_t m_matchStepsLeft = kMatchSteps;

    std::vector<Rule> m_rules;
    // Rules filed under the narrowest thing their last compound requires (its
    // id, else its first class, else its type), so an element is tried only
    // against rules that can match it: matching stays near-linear in the size
    // of the document however long the sheet is.
    std::unordered_map<std::string, std::vector<int>> m_byId;
    std::unordered_map<std::string, std::vector<int>> m_byClass;
    std::unordered_map<std::string, std::vector<int>> m_byType;
    std::vector<int> m_anyElement;
    int m_skipped = 0;
};

// The element's name without a namespace prefix.
std::string_view localName(const pugi::xml_node& node);

} // namespace svg
