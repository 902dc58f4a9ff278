// defaults: reads and changes the user's defaults domains from the command
// line, through the same store and lock as every application.

#include "foundation/Foundation.h"
#include "foundation/NSUserDefaults.h"
#include "foundation/OpenStepPropertyList.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Goes to standard output when asked for and to standard error after a mistake. The code also
// takes -globalDomain, -boolean and -integer, which are not listed here.
constexpr const char* usageText = R"(usage: defaults read [DOMAIN [KEY]]
       defaults write DOMAIN KEY VALUE
       defaults delete DOMAIN [KEY]
       defaults domains

DOMAIN is NSGlobalDomain (or -g) for the settings every application reads,
or an application's identifier.

VALUE is a property list in the OpenStep text form: a word or "quoted text"
is a string, ( a, b ) an array, { key = value; } a dictionary. A typed value
is one of
       -string TEXT      -bool YES|NO|true|false|1|0
       -int NUMBER       -float NUMBER
       -array ITEM...    -dict KEY ITEM...
where each ITEM is TEXT or one of the typed forms -string, -bool, -int and
-float.
)";

// A failure to report: the message goes to standard error, the tool exits
// with status 1 and nothing has been changed.
struct Failure {
    std::string message;
    // Set for mistakes in the command's form, such as an unknown command; a value that does not
    // convert or a failed store gets the message alone.
    bool showUsage = false;
};

// Being noreturn lets functions that give a value, such as scalarOfType, end in a call to this.
// The exception is caught in main.
[[noreturn]] void fail(std::string message, bool showUsage = false) { throw Failure {std::move(message), showUsage}; }

using Arguments = std::vector<std::string>;

// Gives the global domain for its three spellings and checks other names before the store is asked
// for them.
Ref<NSString> domainArgument(const std::string& argument)
{
    if (argument == "-g" || argument == "-globalDomain" || argument == "NSGlobalDomain")
        return NSGlobalDomain;
    auto name = NSString::fromUTF8(argument);
    if (!NSUserDefaults::isValidDomainName(name))
        fail("\"" + argument + "\" is not a domain name: a domain name is not empty, holds no \"/\" and does not begin with \".\"");
    return name;
}

// Changes ASCII letters alone, so the result does not depend on the locale and the bytes of other
// UTF-8 characters stay as they are.
std::string lowercase(std::string text)
{
    for (auto& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// The letter after the dash tells a flag from a negative number: "-int" is a flag, "-5" and a lone
// "-" are values. The cast is needed because isalpha is undefined for a negative char.
bool isTypeFlag(const std::string& argument) { return argument.size() > 1 && argument[0] == '-' && std::isalpha(static_cast<unsigned char>(argument[1])); }

id scalarOfType(const std::string& type, const std::string& text)
{
    if (type == "-string")
        return NSString::fromUTF8(text);
    if (type == "-bool" || type == "-boolean") {
        auto word = lowercase(text);
        if (word == "yes" || word == "true" || word == "1")
            return NSNumber::numberWithBool(true);
        if (word == "no" || word == "false" || word == "0")
            return NSNumber::numberWithBool(false);
        fail("\"" + text + "\" is not a Boolean: use YES, NO, true, false, 1 or 0");
    }
    if (type == "-int" || type == "-integer") {
        long long value = 0;
        auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
        // from_chars stops at the first character that does not fit, so the end is compared too:
        // "12abc" stops after "12" and is refused. So are "+5", " 5" and 9223372036854775808,
        // which is one too large.
        if (text.empty() || error != std::errc() || end != text.data() + text.size())
            fail("\"" + text + "\" is not an integer");
        return NSNumber::numberWithInteger(value);
    }
    if (type == "-float") {
        double value = 0;
        auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
        // from_chars reads "inf" and "nan" as numbers, hence the extra test for a finite value.
        if (text.empty() || error != std::errc() || end != text.data() + text.size() || !std::isfinite(value))
            fail("\"" + text + "\" is not a number");
        return NSNumber::numberWithDouble(value);
    }
    fail("unknown value type " + type, true);
}

// One item of -array or -dict, starting at `arguments[next]`.
id itemAt(const Arguments& arguments, std::size_t& next)
{
    // Moves `next` past what it uses, one argument for plain text and two for a typed item; the
    // caller makes sure that one is left. For "a -int 3" the first call takes "a" and the second
    // takes the other two. Plain text stays a string here, even if it looks like a property list.
    const auto& argument = arguments[next++];
    if (!isTypeFlag(argument))
        return NSString::fromUTF8(argument);
    if (argument == "-array" || argument == "-dict")
        fail(argument + " cannot be nested inside another -array or -dict");
    if (next >= arguments.size())
        fail(argument + " needs a value");
    // The argument after a flag is taken whatever it looks like, so "-string -bool" gives the
    // string "-bool".
    return scalarOfType(argument, arguments[next++]);
}

// What `write` makes of a VALUE that is no typed form; nil when it refuses
// the text.
id untypedValue(const std::string& text)
{
    if (auto value = OpenStepPropertyList::parse(NSString::fromUTF8(text)->characters()))
        return value;
    // Text that merely is not a property list (several words, say) is meant
    // as a string; text that starts like one was meant as one and is wrong.
    auto first = text.find_first_not_of(" \t\n");
    // An opening character as the first one after blanks marks text meant as a property list, so
    // "( a, b" without its end is refused. Text of nothing but blanks passes on as a string.
    if (first != std::string::npos && std::string_view("({<\"'").find(text[first]) != std::string_view::npos)
        return nullptr;
    return NSString::fromUTF8(text);
}

// Turns a refusal into a failure; printable needs the same reading without an exception and so
// calls untypedValue itself.
id openStepValue(const std::string& text)
{
    if (auto value = untypedValue(text))
        return value;
    fail("cannot read the value " + text + " as a property list");
}

// The VALUE of `defaults write`: everything from `arguments[first]` on.
id valueArgument(const Arguments& arguments, std::size_t first)
{
    if (first >= arguments.size())
        fail("write needs a value", true);
    const auto& head = arguments[first];
    if (!isTypeFlag(head)) {
        // Several words without quotes arrive as several arguments; they are refused rather than
        // joined or dropped.
        if (first + 1 != arguments.size())
            fail("write takes one value; quote a value that holds spaces", true);
        return openStepValue(head);
    }
    std::size_t next = first + 1;
    if (head == "-array") {
        auto array = NSMutableArray::array();
        // Takes the rest of the command line, so -array with nothing after it gives an empty
        // array.
        while (next < arguments.size())
            array->addObject(itemAt(arguments, next));
        return array;
    }
    if (head == "-dict") {
        auto dictionary = NSMutableDictionary::dictionary();
        while (next < arguments.size()) {
            // The key is taken as it stands, even with a dash in front, and the item after it may
            // be typed: "a -int 1 b x" gives a the number 1 and b the string "x".
            auto key = NSString::fromUTF8(arguments[next++]);
            if (next >= arguments.size())
                fail("-dict needs a value after the key " + key->UTF8String());
            dictionary->setObject(itemAt(arguments, next), key);
        }
        return dictionary;
    }
    if (next >= arguments.size())
        fail(head + " needs a value", true);
    auto value = scalarOfType(head, arguments[next++]);
    // A single typed value has to use up the command line, so "-int 1 2" is refused.
    if (next != arguments.size())
        fail("write takes one value; quote a value that holds spaces", true);
    return value;
}

void print(const std::string& text)
{
    // Written by length, so a NUL inside the text does not cut it short.
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fputc('\n', stdout);
}

// Strings print as they are, the way scripts want them, unless `write`
// would read that text back as something else: then in quotes. Everything
// else in the OpenStep text form that `write` reads back.
std::string printable(const id& value)
{
    if (auto string = cast<NSString>(value)) {
        auto text = string->UTF8String();
        // Reads the text the way `write` would. "hello world" comes back as the same string and
        // prints bare; "( a )" comes back as an array and "-int" would be taken for a flag, so
        // both print in quotes.
        auto back = isTypeFlag(text) ? nullptr : untypedValue(text);
        return back && back->isEqual(*string) ? text : OpenStepPropertyList::quotedString(string)->UTF8String();
    }
    return OpenStepPropertyList::describe(value)->UTF8String();
}

std::string pairMissing(const Ref<NSString>& domain, const Ref<NSString>& key)
{
    return "The domain/default pair of (" + domain->UTF8String() + ", " + key->UTF8String() + ") does not exist";
}

std::string damagedMessage(const Ref<NSString>& name)
{
    return "Domain " + name->UTF8String()
        + " is damaged: its file is not a property list with a dictionary at its root. It is left as it is; the next write moves it aside and starts the domain afresh";
}

Ref<NSDictionary> existingDomain(NSUserDefaults& defaults, const Ref<NSString>& name)
{
    auto domain = defaults.persistentDomainForName(name);
    if (!domain)
        fail("Domain " + name->UTF8String() + " does not exist");
    return domain;
}

void requireCount(const Arguments& arguments, std::size_t least, std::size_t most)
{
    // The counts include the command itself in `arguments[0]`, which therefore has to be there;
    // run sees to that.
    if (arguments.size() < least || arguments.size() > most)
        fail(arguments[0] + (arguments.size() < least ? ": too few arguments" : ": too many arguments"), true);
}

// A damaged domain would read as empty; saying so is what lets the user
// notice before a write moves the file aside.
void read(NSUserDefaults& defaults, const Arguments& arguments)
{
    requireCount(arguments, 1, 3);
    if (arguments.size() == 1) {
        auto everything = NSMutableDictionary::dictionary();
        std::string damaged;
        auto names = defaults.persistentDomainNames();
        for (const auto& element : *names) {
            auto name = cast<NSString>(element);
            if (defaults.persistentDomainIsDamaged(name))
                damaged += (damaged.empty() ? "" : "\ndefaults: ") + damagedMessage(name);
            else if (auto domain = defaults.persistentDomainForName(name))
                everything->setObject(domain, name);
        }
        print(printable(everything));
        // Fails after the printing, so the readable domains still reach standard output while the
        // exit status tells of the damaged ones.
        if (!damaged.empty())
            fail(damaged);
        return;
    }
    auto name = domainArgument(arguments[1]);
    if (defaults.persistentDomainIsDamaged(name))
        fail(damagedMessage(name));
    auto domain = existingDomain(defaults, name);
    if (arguments.size() == 2) {
        print(printable(domain));
        return;
    }
    auto key = NSString::fromUTF8(arguments[2]);
    auto value = domain->objectForKey(key);
    if (!value)
        fail(pairMissing(name, key));
    print(printable(value));
}

void write(NSUserDefaults& defaults, const Arguments& arguments)
{
    if (arguments.size() < 4)
        fail("write needs a domain, a key and a value", true);
    auto name = domainArgument(arguments[1]);
    auto key = NSString::fromUTF8(arguments[2]);
    // The value is built before the store is touched, so one that does not parse changes nothing.
    auto value = valueArgument(arguments, 3);
    // The block changes one key in the dictionary it is handed, so the domain's other keys stay.
    bool stored = defaults.updatePersistentDomain(name, [&](NSMutableDictionary& domain) {
        domain.setObject(value, key);
        return true;
    });
    if (!stored)
        fail("could not store the domain " + name->UTF8String());
}

void remove(NSUserDefaults& defaults, const Arguments& arguments)
{
    requireCount(arguments, 2, 3);
    auto name = domainArgument(arguments[1]);
    if (arguments.size() == 2) {
        // Called for its failure alone: a domain that does not exist is reported and not removed.
        existingDomain(defaults, name);
        defaults.removePersistentDomainForName(name);
        if (!defaults.synchronize())
            fail("could not remove the domain " + name->UTF8String());
        return;
    }
    auto key = NSString::fromUTF8(arguments[2]);
    bool found = false;
    bool stored = defaults.updatePersistentDomain(name, [&](NSMutableDictionary& domain) {
        // `found` leaves the block by reference and is also its answer, as without the key there
        // is no change to store. The missing pair is reported after the update has returned, not
        // from inside it.
        found = domain.objectForKey(key) != nullptr;
        domain.removeObjectForKey(key);
        return found;
    });
    if (!stored)
        fail("could not store the domain " + name->UTF8String());
    if (!found)
        fail(pairMissing(name, key));
}

void domains(NSUserDefaults& defaults, const Arguments& arguments)
{
    // The command itself is the one argument allowed.
    requireCount(arguments, 1, 1);
    std::string line;
    auto names = defaults.persistentDomainNames();
    for (const auto& name : *names)
        line += (line.empty() ? "" : ", ") + cast<NSString>(name)->UTF8String();
    print(line);
}

int run(const Arguments& arguments)
{
    if (arguments.empty())
        fail("no command given", true);
    const auto& verb = arguments[0];
    // Help is answered before the store is opened.
    if (verb == "help" || verb == "-h" || verb == "--help") {
        std::fputs(usageText, stdout);
        return 0;
    }
    auto defaults = NSUserDefaults::standardUserDefaults();
    if (verb == "read")
        read(*defaults, arguments);
    else if (verb == "write")
        write(*defaults, arguments);
    else if (verb == "delete")
        remove(*defaults, arguments);
    else if (verb == "domains")
        domains(*defaults, arguments);
    else
        fail("unknown command " + verb, true);
    // Output is buffered, so a full disk may show up at the flush; a script then gets status 1
    // instead of 0 for lost output.
    if (std::fflush(stdout) != 0)
        fail("could not write the output");
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    // Failure has no base class, so the handler for std::exception would not catch it and it needs
    // its own. Each handler ends in status 1.
    try {
        return run(Arguments(argv + 1, argv + argc));
    } catch (const Failure& failure) {
        std::fprintf(stderr, "defaults: %s\n", failure.message.c_str());
        if (failure.showUsage)
            std::fputs(usageText, stderr);
        return 1;
    } catch (const NSException& exception) {
        std::fprintf(stderr, "defaults: %s\n", exception.reason().c_str());
        return 1;
    } catch (const std::exception& exception) {
        std::fprintf(stderr, "defaults: %s\n", exception.what());
        return 1;
    }
}
