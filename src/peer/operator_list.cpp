/*
 * Parses the operators file into a list, one line at a time, and stops at the first line that
 * cannot be used. Each line is split into words, checked, turned into an entry whose key comes
 * from its digits or a key file, and compared with the entries before it. The result is built
 * aside and replaces the caller's list only at the end. Since keys pass through several
 * temporaries, each exit from a line wipes the line, its words and the entry's key.
 */
#include "peer/operator_list.h"

#include "peer/link_crypto.h"
#include "peer/link_key.h"

#include <cstring>

namespace {

bool name_char(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
           c == '-' || c == '/';
}

bool hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

bool all_hex(const std::string& text) {
    for (char c : text)
        if (!hex_digit(c)) return false;
    return true;
}

// Carriage return separates words like a blank, so a file with CR LF line ends parses the same. No
// word is ever empty, which lets callers look at a word's first character unchecked.
std::vector<std::string> words(const std::string& line) {
    std::vector<std::string> found;
    std::size_t at = 0;
    while (at < line.size()) {
        while (at < line.size() && (line[at] == ' ' || line[at] == '\t' || line[at] == '\r')) ++at;
        const std::size_t start = at;
        while (at < line.size() && line[at] != ' ' && line[at] != '\t' && line[at] != '\r') ++at;
        if (at > start) found.push_back(line.substr(start, at - start));
    }
    return found;
}

// The operator of one line that is neither blank nor a comment; false with `why`.
bool take_line(const std::vector<std::string>& word, const std::string& folder, OperatorKeyFileReader read_key_file,
               OperatorEntry* entry, std::string* why) {
    if (word.size() < 2 || word.size() > 3) {
        *why = "not NAME KEY [key|listen]";
        return false;
    }
    const std::string& name = word[0];
    bool name_ok = name.size() <= operator_name_most && name != "-";
    for (char c : name) name_ok = name_ok && name_char(c);
    if (!name_ok) {
        *why = "the name '" + name + "' is not 1 to 32 letters, digits and . _ - / (and not - alone)";
        return false;
    }
    entry->name = name;
    if (word.size() == 3 && word[2] != "key" && word[2] != "listen") {
        *why = "the right '" + word[2] + "' is neither key nor listen";
        return false;
    }
    entry->may_key = word.size() == 2 || word[2] == "key";
    const std::string& key = word[1];
    std::string key_why;
    // A word of hexadecimal digits only is always a key, never a path: "cafe" fails as too short,
    // while "./cafe" names a file.
    if (all_hex(key)) {
        // The length is tested here as well because link_key_parse also accepts shorter keys, from
        // 32 digits.
        if (key.size() < operator_key_digits_least || key.size() > operator_key_digits_most || key.size() % 2 != 0 ||
            !link_key_parse(key.data(), key.size(), &entry->key)) {
            *why = "the key is not 64 to 128 hexadecimal digits (an even number of them)";
            return false;
        }
        return true;
    }
    const std::string path = key[0] == '/' ? key : folder + key;
    if (!read_key_file(path, &entry->key, &key_why)) {
        *why = "key file " + path + ": " + key_why;
        return false;
    }
    // A key file may hold a shorter key than this list allows: 16 bytes are 32 digits, under the
    // 64 needed, so the key just read is wiped and refused.
    if (entry->key.size * 2 < operator_key_digits_least) {
        link_wipe(&entry->key, sizeof entry->key);
        *why = "key file " + path + ": its key is shorter than 64 hexadecimal digits (256 bits)";
        return false;
    }
    return true;
}

}  // namespace

void operator_list_wipe(OperatorList* list) {
    for (OperatorEntry& entry : list->entries) link_wipe(&entry.key, sizeof entry.key);
    list->entries.clear();
}

bool operator_list_parse(const std::string& text, const std::string& file_name, const std::string& folder,
                         OperatorKeyFileReader read_key_file, OperatorList* list, std::string* error) {
    OperatorList found;
    // Room for every operator from the start: a vector that grows leaves copies of the
    // keys it held in memory it frees unwiped.
    found.entries.reserve(link_ring_most);
    std::size_t start = 0;
    // Blank and comment lines count too, so the number matches what an editor shows. A last line
    // without a line end runs to the end of the text.
    for (unsigned number = 1; start < text.size(); ++number) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        std::vector<std::string> word = words(line);
        link_wipe(line.data(), line.size());
        start = end + 1;
        // The line's words hold its key's digits: wiped whatever comes of the line.
        struct Wiped {
            // Declared after `word`, so its destructor runs while the strings still exist, on
            // `continue` and `return` alike.
            std::vector<std::string>& words;
            ~Wiped() {
                for (std::string& w : words) link_wipe(w.data(), w.size());
            }
        } wiped{word};
        if (word.empty() || word[0][0] == '#') continue;
        OperatorEntry entry;
        entry.line = number;
        std::string why;
        // Checked before the push, so the list stays within the room reserved above and push_back
        // never moves the keys.
        if (found.entries.size() >= link_ring_most) why = "more than 256 operators";
        else if (take_line(word, folder, read_key_file, &entry, &why)) {
            // Compares with each earlier entry and stops at the first clash; when both name and
            // key match one entry, the name is reported.
            for (const OperatorEntry& earlier : found.entries) {
                if (earlier.name == entry.name)
                    why = "the name " + entry.name + " is given on line " + std::to_string(earlier.line) + " too";
                else if (auth_same_key(earlier.key, entry.key))
                    why = "the key is " + earlier.name + "'s too (line " + std::to_string(earlier.line) +
                          "): each operator needs a key of their own";
                if (!why.empty()) break;
            }
        }
        if (!why.empty()) {
            link_wipe(&entry.key, sizeof entry.key);
            operator_list_wipe(&found);
            *error = file_name + ":" + std::to_string(number) + ": " + why;
            return false;
        }
        found.entries.push_back(entry);
        // push_back stored a copy, so this one has to be wiped separately.
        link_wipe(&entry.key, sizeof entry.key);
    }
    // The old keys are wiped before the move assignment, which would otherwise release their
    // memory with the keys still in it.
    operator_list_wipe(list);
    *list = std::move(found);
    return true;
}
