/*
 * Runs the built defaults program as a separate process and checks its exit status, its printed
 * text and the property-list files it leaves under a temporary root. What the tool writes is
 * mostly read back another way, through a new NSUserDefaults, as raw bytes or with Python, so that
 * a mistake shared by its reading and writing would still show. Values are compared through a text
 * form that spells out their kinds. Calls of the tool share nothing but the stored files, so the
 * order of the commands within a test matters.
 */
#include "BinaryPropertyListBuilder.h"
#include "RunProgram.h"
#include "TemporaryRoot.h"

#include "foundation/Foundation.h"
#include "foundation/NSUserDefaults.h"
#include "foundation/PropertyList.h"
#include "shared/GlobalDefaults.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <vector>

namespace {

const std::string tool = std::string(GLYPHWISE_PRODUCTS_DIR) + "/bin/defaults";

// Gives a null string a printable form, so that a failure message can be built without
// dereferencing it.
std::string text(const Ref<NSString>& string) { return string ? string->UTF8String() : "(nil)"; }

// Binary mode and raw iterators keep NUL and line-end bytes as they are. A file that cannot be
// opened gives an empty string, not an error.
std::string fixture(const std::string& name)
{
    std::ifstream in(std::string(GLYPHWISE_FIXTURES_DIR) + "/plist/" + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A value with the kind of every part spelled out: a Boolean, an integer and
// a real number that are equal as numbers stay apart.
std::string typed(const id& value)
{
    // The Boolean question comes first, so a number that answers yes to both is labelled a
    // Boolean.
    if (auto number = cast<NSNumber>(value))
        return (number->isBoolean() ? "bool " : number->isInteger() ? "int " : "real ") + text(number->stringValue());
    // The quotes keep a string apart from a number with the same digits: the string 42 becomes
    // "42" in quotes, the integer becomes int 42.
    if (auto string = cast<NSString>(value))
        return "\"" + string->UTF8String() + "\"";
    if (auto array = cast<NSArray>(value)) {
        std::string out = "(";
        for (const auto& element : *array)
            out += " " + typed(element);
        return out + " )";
    }
    if (auto dictionary = cast<NSDictionary>(value)) {
        // The sorted map makes the text independent of the order in which the dictionary is
        // walked, so equal dictionaries give equal text.
        std::map<std::string, std::string> entries;
        for (const auto& [key, object] : *dictionary)
            entries[typed(key)] = typed(object);
        std::string out = "{";
        for (const auto& [key, object] : entries)
            out += " " + key + " = " + object + ";";
        return out + " }";
    }
    // Objects of any further kind share one word and are not told apart, but a null value stays
    // distinct from them.
    return value ? "other" : "nil";
}

class DefaultsTool : public TemporaryRoot {
protected:
    void SetUp() override
    {
        TemporaryRoot::SetUp();
        scratch = root / "scratch";
        std::filesystem::create_directories(scratch);
    }

    // Each element of the vector is one argument, and each call is a new process, so a later
    // command knows of an earlier one only through the files.
    ProgramOutcome defaults(const std::vector<std::string>& arguments) const { return runProgram(tool, arguments, scratch); }

    // What another application reads once the tool has run.
    static Ref<NSDictionary> globalDomain()
    {
        // A new object at each call, so that it cannot answer from what an earlier one had read.
        // The result is null when there is no such domain.
        return std::make_shared<NSUserDefaults>("/Users/ann"_ns, "com.example.Reader"_ns)->persistentDomainForName(NSGlobalDomain);
    }

    // The stored domains, their damaged copies and anything else in the
    // folder except the lock files, which a refused command may leave.
    std::map<std::string, std::string> storedFiles() const
    {
        // Maps each file name to its full contents, so comparing two such maps reveals a file that
        // was added, removed or altered.
        std::map<std::string, std::string> files;
        // A directory_iterator on a missing folder would throw; before the first write there may
        // be none.
        if (!std::filesystem::exists(preferences()))
            return files;
        for (const auto& entry : std::filesystem::directory_iterator(preferences()))
            if (!entry.path().filename().string().ends_with(".lock"))
                files[entry.path().filename().string()] = readText(entry.path());
        return files;
    }

    // XMLData can return null, which becomes a readable placeholder here instead of a null
    // dereference.
    static std::string xml(const id& value)
    {
        auto data = PropertyList::XMLData(value);
        return data ? std::string(data->begin(), data->end()) : "(not a property list)";
    }

    std::filesystem::path scratch;
};

TEST_F(DefaultsTool, TheCommandThePlugInsLogSuggestsStoresAListOfThreeStrings)
{
    auto expected = NSArray::arrayWithObjects({"app1"_ns, "app2"_ns, "app3"_ns});
    // Both spellings mean the same domain. The folder is emptied in each round, since otherwise
    // the second could pass on what the first had stored.
    for (const char* domain : {"NSGlobalDomain", "-g"}) {
        SCOPED_TRACE(domain);
        std::filesystem::remove_all(preferences());
        // The list is a single argument, parentheses and commas included, so the tool has to parse
        // it itself.
        auto outcome = defaults({"write", domain, "VelmoGlyphwiseIgnoreList", "( app1, app2, app3 )"});
        ASSERT_EQ(outcome.status, 0) << outcome.err;
        EXPECT_EQ(outcome.err, "");

        auto reader = std::make_shared<NSUserDefaults>("/Users/ann"_ns, "com.example.Host"_ns);
        auto list = reader->arrayForKey("VelmoGlyphwiseIgnoreList"_ns);
        ASSERT_TRUE(list);
        EXPECT_TRUE(list->isEqual(*expected)) << list->description()->UTF8String();
    }

    // Another property-list reader than ours must read the file as well.
    const std::string check = "import plistlib, sys\n"
                              "with open(sys.argv[1], 'rb') as f: d = plistlib.load(f)\n"
                              "sys.exit(0 if d == {'VelmoGlyphwiseIgnoreList': ['app1', 'app2', 'app3']} else 3)\n";
    // Reads the file left by the last round. The script exits with 3 when the contents differ,
    // while a file plistlib cannot parse raises an exception and gives another non-zero status.
    auto python = runProgram("python3", {"-c", check, globalDomainFile().string()}, scratch);
    // 127 is the usual status for a command that was not found. The skip comes after the checks
    // above, so those have run in any case.
    if (python.status == 127)
        GTEST_SKIP() << "python3 is not installed";
    EXPECT_EQ(python.status, 0) << python.err;
}

TEST_F(DefaultsTool, ValuesAreReadAsTypedOrInTheOpenStepForm)
{
    struct Case {
        std::vector<std::string> value;
        id expected;
    };
    auto yes = NSNumber::numberWithBool(true);
    auto no = NSNumber::numberWithBool(false);
    const Case cases[] = {
        {{"word"}, "word"_ns},
        {{"hello world"}, "hello world"_ns},
        {{""}, ""_ns},
        {{"-5"}, "-5"_ns},
        {{"18.000000"}, "18.000000"_ns},
        {{"\"( quoted )\""}, "( quoted )"_ns},
        {{"{ a = 1; b = ( x, \"y z\" ); }"},
            NSDictionary::dictionaryWithObjectsAndKeys({{"a"_ns, "1"_ns}, {"b"_ns, NSArray::arrayWithObjects({"x"_ns, "y z"_ns})}})},
        {{"-string", "YES"}, "YES"_ns},
        {{"-string", "-int"}, "-int"_ns},
        {{"-bool", "YES"}, yes},
        {{"-bool", "true"}, yes},
        {{"-bool", "1"}, yes},
        {{"-bool", "NO"}, no},
        {{"-bool", "false"}, no},
        {{"-boolean", "0"}, no},
        {{"-int", "42"}, NSNumber::numberWithInteger(42)},
        {{"-integer", "-7"}, NSNumber::numberWithInteger(-7)},
        {{"-float", "2.5"}, NSNumber::numberWithDouble(2.5)},
        {{"-array", "a", "b c"}, NSArray::arrayWithObjects({"a"_ns, "b c"_ns})},
        {{"-array"}, NSArray::array()},
        {{"-array", "-int", "1", "-string", "x", "-bool", "no"}, NSArray::arrayWithObjects({NSNumber::numberWithInteger(1), "x"_ns, no})},
        {{"-dict", "k", "v", "n", "-int", "2"}, NSDictionary::dictionaryWithObjectsAndKeys({{"k"_ns, "v"_ns}, {"n"_ns, NSNumber::numberWithInteger(2)}})},
    };
    // All cases write the same key, so each replaces the value of the one before.
    for (const auto& c : cases) {
        std::vector<std::string> arguments {"write", "-g", "Key"};
        arguments.insert(arguments.end(), c.value.begin(), c.value.end());
        // Names the case by its first two arguments at most; an empty vector has to be caught
        // before front() is called.
        SCOPED_TRACE(c.value.empty() ? "" : c.value.front() + (c.value.size() > 1 ? " " + c.value[1] : ""));
        auto outcome = defaults(arguments);
        ASSERT_EQ(outcome.status, 0) << outcome.err;
        auto domain = globalDomain();
        ASSERT_TRUE(domain);
        // Compared as text because the kind counts too: "-bool 1" has to be stored as a Boolean
        // and not as the integer 1.
        EXPECT_EQ(typed(domain->objectForKey("Key"_ns)), typed(c.expected));
    }
}

TEST_F(DefaultsTool, ReadPrintsWhatWriteReadsBack)
{
    ASSERT_EQ(defaults({"write", "-g", "VelmoGlyphwiseIgnoreList", "( app1, app2, app3 )"}).status, 0);
    ASSERT_EQ(defaults({"write", "-g", "VelmoGlyphwiseSize", "18.000000"}).status, 0);
    ASSERT_EQ(defaults({"write", "com.example.Installer", "NetworkInstallPath", "/Network/Library/Input Managers"}).status, 0);

    auto list = defaults({"read", "-g", "VelmoGlyphwiseIgnoreList"});
    EXPECT_EQ(list.status, 0);
    // Elements stand one to a line, indented by four spaces. The same list inside the domain,
    // below, is indented one level deeper.
    EXPECT_EQ(list.out, "(\n    app1,\n    app2,\n    app3\n)\n");
    EXPECT_EQ(defaults({"read", "com.example.Installer", "NetworkInstallPath"}).out, "/Network/Library/Input Managers\n");
    EXPECT_EQ(defaults({"read", "NSGlobalDomain"}).out,
        "{\n    VelmoGlyphwiseIgnoreList = (\n        app1,\n        app2,\n        app3\n    );\n    VelmoGlyphwiseSize = 18.000000;\n}\n");
    EXPECT_EQ(defaults({"domains"}).out, "NSGlobalDomain, com.example.Installer\n");

    // With no domain named, read prints one dictionary with the domain names as its keys.
    auto everything = defaults({"read"});
    ASSERT_EQ(everything.status, 0);
    // The printed text goes back in as a single value. It was captured before com.example.Copy
    // existed, so the copy does not contain itself.
    ASSERT_EQ(defaults({"write", "com.example.Copy", "Everything", everything.out}).status, 0);
    auto copy = std::make_shared<NSUserDefaults>("/Users/ann"_ns, "com.example.Copy"_ns)->objectForKey("Everything"_ns);
    // The global domain is read afresh here, which gives the same contents because the copy was
    // written to a different domain.
    auto expected = NSDictionary::dictionaryWithObjectsAndKeys({
        {"NSGlobalDomain"_ns, globalDomain()},
        {"com.example.Installer"_ns, NSDictionary::dictionaryWithObjectsAndKeys({{"NetworkInstallPath"_ns, "/Network/Library/Input Managers"_ns}})},
    });
    ASSERT_TRUE(copy);
    EXPECT_TRUE(copy->isEqual(*expected)) << copy->description()->UTF8String();
}

TEST_F(DefaultsTool, DeleteRemovesAKeyOrAWholeDomain)
{
    ASSERT_EQ(defaults({"write", "-g", "Kept", "yes"}).status, 0);
    ASSERT_EQ(defaults({"write", "-g", "Gone", "yes"}).status, 0);
    ASSERT_EQ(defaults({"write", "com.example.App", "Key", "value"}).status, 0);

    auto key = defaults({"delete", "-g", "Gone"});
    EXPECT_EQ(key.status, 0) << key.err;
    // Equality with a dictionary of one entry shows both that the deleted key is gone and that its
    // neighbour was left alone.
    EXPECT_TRUE(globalDomain()->isEqual(*NSDictionary::dictionaryWithObjectsAndKeys({{"Kept"_ns, "yes"_ns}})));

    auto domain = defaults({"delete", "com.example.App"});
    EXPECT_EQ(domain.status, 0) << domain.err;
    // Deleting a whole domain removes its file and does not leave an empty dictionary behind.
    EXPECT_FALSE(std::filesystem::exists(preferences() / "com.example.App.plist"));
    EXPECT_EQ(defaults({"domains"}).out, "NSGlobalDomain\n");
}

TEST_F(DefaultsTool, BadArgumentsChangeNothingAndFailWithAMessage)
{
    struct Case {
        std::vector<std::string> arguments;
        // Only a part of the error output, so a row may give just the telling words. The rows that
        // end in a line feed also fix where the message stops.
        const char* message;
    };
    const Case cases[] = {
        {{}, "usage: defaults"},
        {{"frobnicate"}, "unknown command frobnicate"},
        {{"write"}, "write needs a domain, a key and a value"},
        {{"write", "-g", "Key"}, "write needs a domain, a key and a value"},
        {{"write", "-g", "Key", "a", "b"}, "write takes one value"},
        {{"write", "-g", "Key", "( app1, app2"}, "cannot read the value ( app1, app2 as a property list"},
        {{"write", "-g", "Key", "{ a = 1 }"}, "cannot read the value"},
        {{"write", "-g", "Key", "-int", "abc"}, "\"abc\" is not an integer"},
        {{"write", "-g", "Key", "-int", "1.5"}, "\"1.5\" is not an integer"},
        {{"write", "-g", "Key", "-int"}, "-int needs a value"},
        {{"write", "-g", "Key", "-int", "1", "2"}, "write takes one value"},
        {{"write", "-g", "Key", "-bool", "maybe"}, "\"maybe\" is not a Boolean"},
        {{"write", "-g", "Key", "-float", "inf"}, "\"inf\" is not a number"},
        {{"write", "-g", "Key", "-date", "2001"}, "unknown value type -date"},
        {{"write", "-g", "Key", "-array", "-array"}, "cannot be nested"},
        {{"write", "-g", "Key", "-array", "-int", "x"}, "\"x\" is not an integer"},
        {{"write", "-g", "Key", "-dict", "lonely"}, "-dict needs a value after the key lonely"},
        {{"write", "../escape", "Key", "value"}, "\"../escape\" is not a domain name"},
        {{"write", "a/b", "Key", "value"}, "\"a/b\" is not a domain name"},
        {{"write", ".GlobalPreferences", "Key", "value"}, "is not a domain name"},
        {{"write", "", "Key", "value"}, "is not a domain name"},
        {{"read", "/etc/passwd"}, "is not a domain name"},
        {{"read", "-g", "Nope"}, "defaults: The domain/default pair of (NSGlobalDomain, Nope) does not exist\n"},
        {{"delete", "-g", "Nope"}, "defaults: The domain/default pair of (NSGlobalDomain, Nope) does not exist\n"},
        {{"read", "com.example.Missing"}, "Domain com.example.Missing does not exist"},
        {{"delete", "com.example.Missing"}, "Domain com.example.Missing does not exist"},
        {{"delete", "com.example.Missing", "Key"}, "pair of (com.example.Missing, Key) does not exist"},
        {{"read", "-g", "Kept", "extra"}, "read: too many arguments"},
        {{"delete"}, "delete: too few arguments"},
        {{"domains", "extra"}, "domains: too many arguments"},
    };
    // The stored key gives the snapshot something to protect. It also means that reading Kept with
    // an extra argument can fail only because of that argument.
    ASSERT_EQ(defaults({"write", "-g", "Kept", "value"}).status, 0);
    // Stands where a domain named ../escape would lead from the preferences folder, so following
    // that name would overwrite it.
    writeText(host("/Users/ann/Library/escape.plist"), "outside");
    // Taken once and compared after each failed command, so the row that changed something is the
    // one reported.
    const auto before = storedFiles();

    for (const auto& c : cases) {
        std::string command;
        for (const auto& argument : c.arguments)
            command += " " + argument;
        SCOPED_TRACE("defaults" + command);
        auto outcome = defaults(c.arguments);
        EXPECT_NE(outcome.status, 0);
        EXPECT_NE(outcome.err.find(c.message), std::string::npos) << outcome.err;
        // A failed command prints nothing on standard output, so a script that captures it does
        // not take a message for a value.
        EXPECT_EQ(outcome.out, "");
        EXPECT_EQ(storedFiles(), before);
    }
    // This file lies outside the folder that storedFiles lists, so it needs a check of its own.
    EXPECT_EQ(readText(host("/Users/ann/Library/escape.plist")), "outside");
}

TEST_F(DefaultsTool, WhatReadPrintsWritesBackAsTheSameValue)
{
    // Strings that would be misread if printed bare: comment markers, an empty string, a lone
    // hyphen, a tab, a quote and the two UTF-8 bytes of an accented letter.
    const std::vector<std::string> awkward {"//server/share", "/* note */", "", "a b", "-", "tab\there", "quote\"d", "caf\xC3\xA9"};
    std::vector<std::string> arguments {"write", "-g", "Original", "-array"};
    arguments.insert(arguments.end(), awkward.begin(), awkward.end());
    ASSERT_EQ(defaults(arguments).status, 0);
    auto original = globalDomain()->objectForKey("Original"_ns);
    ASSERT_TRUE(cast<NSArray>(original));
    // The later comparison only sets the copy against the original, so an element already lost or
    // merged in the first write has to be caught here.
    ASSERT_EQ(cast<NSArray>(original)->count(), awkward.size());

    auto printed = defaults({"read", "-g", "Original"});
    ASSERT_EQ(printed.status, 0) << printed.err;
    // The output goes back with its final line feed, which the parser has to accept after the
    // closing parenthesis.
    ASSERT_EQ(defaults({"write", "-g", "Copy", printed.out}).status, 0);
    auto copy = globalDomain()->objectForKey("Copy"_ns);
    ASSERT_TRUE(copy) << printed.out;
    EXPECT_EQ(typed(copy), typed(original)) << printed.out;

    // A string read alone, as a shell's $(defaults read ...) hands it on,
    // without the line feed.
    const std::vector<std::string> alone {"( a )", "{ k = v; }", "\"quoted\"", "'single'", "<00>", "(open", "-int", "trailing ", " leading",
        "two words", "//x", "/* note */", "", "18.000000", "/Network/Library/Input Managers"};
    // Printed bare, "( a )" would come back as an array and "-int" as a type without a value, so
    // read must print such strings in a form that an untyped write turns into the same string.
    for (const auto& string : alone) {
        SCOPED_TRACE(string);
        ASSERT_EQ(defaults({"write", "-g", "Alone", "-string", string}).status, 0);
        auto read = defaults({"read", "-g", "Alone"});
        ASSERT_EQ(read.status, 0) << read.err;
        ASSERT_TRUE(read.out.ends_with("\n"));
        // Exactly one character is taken off, so white space that belongs to the value, as in
        // "trailing ", is not trimmed with it.
        auto rewritten = defaults({"write", "-g", "AloneCopy", read.out.substr(0, read.out.size() - 1)});
        ASSERT_EQ(rewritten.status, 0) << read.out << rewritten.err;
        EXPECT_EQ(typed(globalDomain()->objectForKey("AloneCopy"_ns)), typed(NSString::fromUTF8(string))) << read.out;
    }
}

// The tool is how a user repairs a domain, so no file may make it die; a
// domain it cannot read is said to be damaged, and stays as it is.
TEST_F(DefaultsTool, ADomainThatCannotBeReadIsReportedAndLeftAsItIs)
{
    struct Case {
        const char* name;
        std::string contents;
    };
    // The four ways to fail differ: text that breaks off, a valid list where a dictionary is
    // needed, XML holding a NUL byte, and nesting so deep that a reader recursing once per level
    // could exhaust its stack.
    const Case cases[] = {
        {"not a property list", "{ broken = "},
        {"an array at the root", "( a, b )"},
        {"a NUL in XML", fixture("raw-nul-in-string.xml")},
        {"100,000 nested arrays", BinaryPropertyListBuilder::nestedArrays(100000)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeText(globalDomainFile(), c.contents);
        // A sound neighbour, so that reading all domains has something to print besides the
        // complaint.
        writeText(preferences() / "com.example.Fine.plist", xml(NSDictionary::dictionaryWithObjectsAndKeys({{"Key"_ns, "value"_ns}})));
        // The first element spells out its type because the compiler cannot deduce one from bare
        // braces; the others then follow it.
        for (const std::vector<std::string>& arguments : {std::vector<std::string> {"read", "-g"}, {"read", "NSGlobalDomain", "Key"}, {"read"}}) {
            auto outcome = defaults(arguments);
            // The exact status matters: a program that died from a signal would also give
            // something other than success.
            EXPECT_EQ(outcome.status, 1);
            EXPECT_NE(outcome.err.find("Domain NSGlobalDomain is damaged"), std::string::npos) << outcome.err;
        }
        // One damaged domain must not hide the others: the command fails, yet still prints what it
        // could read.
        auto everything = defaults({"read"});
        EXPECT_NE(everything.out.find("com.example.Fine"), std::string::npos) << everything.out;
        EXPECT_EQ(readText(globalDomainFile()), c.contents);
    }
}

TEST_F(DefaultsTool, ReadsStringsThatHoldNUL)
{
    writeText(globalDomainFile(), fixture("nul-in-strings.bplist"));
    auto outcome = defaults({"read", "-g"});
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    // The doubled backslash stands for one printed backslash, so a NUL appears as the four
    // characters \000 inside quotes, in keys as well as in values.
    EXPECT_NE(outcome.out.find("\"caf\xC3\xA9\\000key\" = \"caf\xC3\xA9\\000value\";"), std::string::npos) << outcome.out;
}

// Asked for, the usage goes to standard output with status 0; a call without arguments puts it on
// standard error and fails.
TEST_F(DefaultsTool, HelpPrintsTheUsageAndSucceeds)
{
    auto outcome = defaults({"help"});
    EXPECT_EQ(outcome.status, 0);
    EXPECT_TRUE(outcome.out.starts_with("usage: defaults read")) << outcome.out;
}

// Eight programs write 50 keys each into the global domain at once, four
// with the tool and four through writeToGlobalDomain; every write and every
// key stored before must survive.
TEST_F(DefaultsTool, ConcurrentWritersLoseNothing)
{
    constexpr int writersOfEachKind = 4;
    constexpr int keysPerWriter = 50;
    // Twenty numbered strings and one array, 21 entries that are in the file before any writer
    // starts. The array shows that values other than strings survive the rewriting too.
    auto older = NSMutableDictionary::dictionary();
    for (int i = 0; i < 20; ++i)
        older->setObject(NSString::format("older %d", i), NSString::format("com.example.Older%d", i));
    older->setObject(NSArray::arrayWithObjects({"en"_ns, "de"_ns}), "AppleLanguages"_ns);
    auto xmlText = xml(older);
    writeText(globalDomainFile(), xmlText);

    // Holds the writers back: their reads end only when the parent closes the last write end,
    // after all eight have been forked. The byte itself is never sent.
    int start[2];
    ASSERT_EQ(::pipe(start), 0);
    std::vector<pid_t> writers;
    for (int writer = 0; writer < 2 * writersOfEachKind; ++writer) {
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child > 0) {
            writers.push_back(child);
            continue;
        }
        ::close(start[1]);
        char ignored;
        (void)!::read(start[0], &ignored, 1);
        // Writers 0 to 3 start the tool once for each key; 4 to 7 write from within the forked
        // process.
        bool throughTool = writer < writersOfEachKind;
        bool ok = true;
        // The child begins with a copy of the parent's memory, so a standard defaults object made
        // there would come along; it is dropped before the first write.
        if (!throughTool)
            NSUserDefaults::resetStandardUserDefaults();
        for (int key = 0; key < keysPerWriter; ++key) {
            // Writer and key number are both part of the name, so no two writes meet on one key. A
            // key can go missing only if its write failed or another writer stored the domain
            // without it.
            auto name = NSString::format("Writer%dKey%d", writer, key);
            auto value = NSString::format("value-%d-%d", writer, key);
            // The program runs before ok is consulted, so a failure does not skip the remaining
            // writes. The other branch yields no status here; its losses show up when the keys are
            // counted.
            if (throughTool)
                ok = runProgram(tool, {"write", "-g", name->UTF8String(), value->UTF8String()}, scratch).status == 0 && ok;
            else
                writeToGlobalDomain(value, name);
        }
        ::_exit(ok ? 0 : 1);
    }
    ::close(start[0]);
    ::close(start[1]);
    // The domain may be read only once all writers have ended, since a key still on its way would
    // look lost.
    for (pid_t child : writers) {
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }

    auto domain = globalDomain();
    ASSERT_TRUE(domain);
    // 21 older entries and 2 * 4 * 50 = 400 new ones make 421. A higher number would mean that a
    // key nobody wrote had appeared.
    EXPECT_EQ(domain->count(), older->count() + 2 * writersOfEachKind * keysPerWriter);
    // Losses are summed up, so a broken run reports one number instead of as many as 400 failures.
    int missing = 0;
    for (int writer = 0; writer < 2 * writersOfEachKind; ++writer)
        for (int key = 0; key < keysPerWriter; ++key) {
            auto value = cast<NSString>(domain->objectForKey(NSString::format("Writer%dKey%d", writer, key)));
            if (!value || !value->isEqualToString(NSString::format("value-%d-%d", writer, key)))
                ++missing;
        }
    EXPECT_EQ(missing, 0);
    for (const auto& [key, value] : *older) {
        auto stored = domain->objectForKey(key);
        // The null test comes first because a lost key has no object to compare with.
        EXPECT_TRUE(stored && value->isEqual(*stored)) << text(cast<NSString>(key));
    }
}

} // namespace
