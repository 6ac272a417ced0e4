/*
 * Checks CConfigValue, a handle to a shared node that is undef, a string, an int, a float, a
 * vector or a hash. Copying a handle shares the node; writing through SetInt, EntryAt, ElementAt
 * or Append first gives the handle a node of its own, whereas RemoveUndef changes the shared node
 * in place. The tests therefore hold extra handles to see who is affected, using IsSameNode for
 * identity and Dump for content. Hash iteration order is pinned down to exact key lists, because
 * code that walks a hash sees it.
 */
#include "config/lang/ConfigValue.h"
#include "config/lang/ConfigParser.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "ConfigDump.h"

namespace {

CConfigValue Str(std::string_view s) { return CConfigValue::FromString(s); }

// Clear turns the undef value into an empty vector, so Vec({}) is a vector of size 0 and not
// undef. The elements are appended as handles and keep sharing their nodes with the arguments,
// which the sorting test relies on.
CConfigValue Vec(std::initializer_list<CConfigValue> elements) {
    CConfigValue v;
    v.Clear();
    for (const CConfigValue& e : elements) v.Append(e);
    return v;
}

// Pruning works on the shared node, so another handle keeps the emptied hash.
CConfigValue EmptyHash() {
    CConfigValue h;
    h.ResetKind(ConfigKind::Hash);
    return h;
}

}  // namespace

TEST(ConfigValue, ConversionsFollowTheTable) {
    CConfigValue hash;
    hash.EntryAt("a").SetInt(1);

    struct Case {
        const char* name;
        CConfigValue value;
        int32_t asInt;
        double asFloat;
        bool asBool;
        std::string asString;
        size_t size;
    };
    // A string is false only when it is empty or exactly "0"; "00" is true although its number is
    // 0. As an int, " -2.5e1x" stops at the point and gives -2, as a float it gives -25. Numbers
    // out of range clamp to the ends of int32_t. Containers convert to 0, but are true when they
    // hold something. The literal "12\0" "3" is split because \03 would be read as a single octal
    // escape.
    const Case cases[] = {
        {"undef", CConfigValue(), 0, 0, false, "undef", 0},
        {"int -3", CConfigValue(-3), -3, -3, true, "-3", 0},
        {"int 0", CConfigValue(0), 0, 0, false, "0", 0},
        {"string 0", Str("0"), 0, 0, false, "0", 0},
        {"string 00", Str("00"), 0, 0, true, "00", 0},
        {"empty string", Str(""), 0, 0, false, "", 0},
        {"atoi prefix", Str("  42abc"), 42, 42, true, "  42abc", 0},
        {"atof", Str(" -2.5e1x"), -2, -25, true, " -2.5e1x", 0},
        {"atoi overflow clamps", Str("99999999999"), INT32_MAX, 99999999999.0, true, "99999999999", 0},
        {"atoi negative overflow clamps", Str("\t-99999999999"), INT32_MIN, -99999999999.0, true, "\t-99999999999", 0},
        {"zero byte ends the number", Str(std::string_view("12\0" "3", 4)), 12, 12, true,
         std::string("12\0" "3", 4), 0},
        {"float", CConfigValue::FromFloat(-2.75f), -2, -2.75, true, "-2.750000", 0},
        {"float NaN is true", CConfigValue::FromFloat(std::numeric_limits<float>::quiet_NaN()), 0, NAN, true,
         "nan", 0},
        {"float too large", CConfigValue::FromFloat(1e20f), INT32_MAX, 1e20f, true, "100000002004087734272.000000",
         0},
        {"vector", Vec({CConfigValue(1), CConfigValue(2)}), 0, 0, true, "{vector}", 2},
        {"empty vector", Vec({}), 0, 0, false, "{vector}", 0},
        {"hash", hash, 0, 0, true, "{hash}", 1},
        {"empty hash", EmptyHash(), 0, 0, false, "{hash}", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.value.GetInt(), c.asInt);
        // NaN compares unequal to itself, so the comparison in the other branch would fail even
        // for the right result.
        if (std::isnan(c.asFloat)) {
            EXPECT_TRUE(std::isnan(c.value.GetFloat()));
        } else {
            EXPECT_DOUBLE_EQ(c.value.GetFloat(), c.asFloat);
        }
        EXPECT_EQ(c.value.GetBool(), c.asBool);
        EXPECT_EQ(c.value.GetString(), c.asString);
        EXPECT_EQ(c.value.GetSize(), c.size);
    }
    // Only the ints 0 and 1 count as booleans; neither another number nor the string "1" does.
    CConfigValue bools[] = {CConfigValue(0), CConfigValue(1), CConfigValue(2), Str("1"), CConfigValue()};
    EXPECT_TRUE(bools[0].IsBool());
    EXPECT_TRUE(bools[1].IsBool());
    EXPECT_FALSE(bools[2].IsBool());
    EXPECT_FALSE(bools[3].IsBool());
    EXPECT_FALSE(bools[4].IsBool());
}

TEST(ConfigValue, CopiesShareUntilOneIsChanged) {
    CConfigValue first(5);
    CConfigValue second = first;
    EXPECT_TRUE(second.IsSameNode(first));
    // A third handle holds the first node, so that a replacement of that node inside first would
    // show up below.
    const CConfigValue witness = first;
    second.SetInt(6);
    EXPECT_EQ(first.GetInt(), 5);
    EXPECT_TRUE(first.IsSameNode(witness));  // the first node was not copied
    EXPECT_FALSE(second.IsSameNode(first));

    // Unsharing copies one level: the elements stay shared.
    CConfigValue inner = Vec({Str("a")});
    CConfigValue outer;
    outer.EntryAt("v") = inner;
    outer.EntryAt("n").SetInt(1);
    // The copy shares the top hash until n is written; then that hash is copied with handles to
    // the same children, so v is still one node in both trees.
    CConfigValue copy = outer;
    copy.EntryAt("n").SetInt(2);
    EXPECT_EQ(outer.GetEntry("n").GetInt(), 1);
    EXPECT_TRUE(copy.GetEntry("v").IsSameNode(outer.GetEntry("v")));
    // Now the vector itself is written and gets its own copy, which leaves outer with ('a').
    copy.EntryAt("v").Append(Str("b"));
    EXPECT_EQ(Dump(outer), "{n: 1, v: ('a')}");
    EXPECT_EQ(Dump(copy), "{n: 2, v: ('a', 'b')}");

    // Self-assignment and appending a value to itself are safe.
    CConfigValue& self = outer;
    outer = self;
    EXPECT_EQ(Dump(outer), "{n: 1, v: ('a')}");
    CConfigValue v = Vec({CConfigValue(1)});
    // Append turns (1) into (1, (1)): the new element is the vector as it was before the call.
    // AppendAll then adds the two elements present at its start, giving four; if it also walked
    // those it adds, it would not end.
    v.Append(v);
    v.AppendAll(v);
    EXPECT_EQ(Dump(v), "(1, (1), 1, (1))");
}

TEST(ConfigValue, WritableAccessCreatesWhatIsMissing) {
    CConfigValue v;
    // Merely asking for writable access to index 4 makes the undef value a vector and fills
    // indexes 0 to 4 with undef.
    v.ElementAt(4);
    EXPECT_EQ(v.GetSize(), 5u);
    EXPECT_EQ(Dump(v), "(undef, undef, undef, undef, undef)");

    CConfigValue h(7);
    // The int 7 is dropped and the value becomes a hash with an undef entry. HasKey finds that
    // entry with false as the second argument, while true asks for a defined value.
    h.EntryAt("a");
    EXPECT_TRUE(h.IsHash());
    EXPECT_TRUE(h.HasKey("a", false));
    EXPECT_FALSE(h.HasKey("a", true));
    EXPECT_EQ(h.GetSize(), 1u);

    CConfigValue n(3);
    n.AppendAll(CConfigValue(4));  // not a vector: nothing appended, but n became one
    EXPECT_EQ(Dump(n), "()");
    // The int key 5 becomes the string key "5", and the empty vector turns into a hash to hold it.
    n.EntryAtValue(CConfigValue(5)).SetString("five");
    EXPECT_EQ(Dump(n), "{5: 'five'}");

    CConfigValue tree;
    const CConfigValue path = Vec({Str("Games"), Str("HL"), CConfigValue(1)});
    // A string step makes a hash entry and an int step a vector element, whatever the value was
    // before. The last step, index 1, also creates the undef element 0.
    tree.PathAt(path).SetInt(9);
    EXPECT_EQ(Dump(tree), "{Games: {HL: (undef, 9)}}");
    EXPECT_EQ(tree.GetByPath(path).GetInt(), 9);
    // A single value serves as a path of one step. The step is a number, so the hash built above
    // is replaced by a vector.
    tree.PathAt(CConfigValue(-1));  // a negative step appends
    EXPECT_TRUE(tree.IsVector());
    EXPECT_EQ(tree.GetSize(), 1u);
    v.Resize(2);
    EXPECT_EQ(v.GetSize(), 2u);
}

TEST(ConfigValue, PathsReadWithoutChanging) {
    CConfigValue tree;
    tree.EntryAt("Games").EntryAt("HL").ElementAt(1).SetString("x");
    tree.EntryAt("Games").EntryAt("Q3");  // undef entry
    // Shares the node of tree, so a read that went through a writable accessor would separate the
    // two and fail the IsSameNode check after the loop.
    const CConfigValue snapshot = tree;
    struct Case {
        CConfigValue path;
        std::string read;
        bool has;
        bool hasDefined;
    };
    // A vector inside a path is walked as part of it, so ('Games', ('HL', 1)) leads to the same
    // value as the flat form. An empty or undef path means the value itself. A float is no valid
    // step: GetByPath passes over it and returns the tree, but HasPath answers false. Undef
    // entries and elements count as absent here even when the flag is false, unlike in HasKey.
    const Case cases[] = {
        {Vec({Str("Games"), Str("HL"), CConfigValue(1)}), "'x'", true, true},
        {Vec({Str("Games"), Str("HL"), CConfigValue(0)}), "undef", false, false},
        {Vec({Str("Games"), Str("HL"), CConfigValue(-1)}), "undef", false, false},
        {Vec({Str("Games"), Str("Q3")}), "undef", false, false},
        {Vec({Str("Games"), Str("Nope"), Str("x")}), "undef", false, false},
        {Vec({Str("Games"), Vec({Str("HL"), CConfigValue(1)})}), "'x'", true, true},
        {Vec({}), Dump(tree), true, true},
        {CConfigValue(), Dump(tree), true, true},
        {CConfigValue::FromFloat(1), Dump(tree), false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Dump(c.path));
        EXPECT_EQ(Dump(tree.GetByPath(c.path)), c.read);
        EXPECT_EQ(tree.HasPath(c.path, false), c.has);
        EXPECT_EQ(tree.HasPath(c.path, true), c.hasDefined);
    }
    EXPECT_TRUE(tree.IsSameNode(snapshot));
    // The flag makes a difference for the empty path on an undef value: the place exists, but it
    // is not defined.
    EXPECT_TRUE(CConfigValue().HasPath(CConfigValue(), false));
    EXPECT_FALSE(CConfigValue().HasPath(Vec({}), true));
    EXPECT_TRUE(CConfigValue().GetElement(0).IsUndef());
    // A missing entry is answered with the common undef node, so nothing is created for it.
    EXPECT_TRUE(tree.GetEntry("none").IsSameNode(ConfigUndef()));
}

TEST(ConfigValue, IterationVisitsKeysInHashOrder) {
    CConfigValue key, element;
    EmptyHash().GetFirstKey(key, &element);
    EXPECT_TRUE(key.IsUndef());

    CConfigValue one = Vec({Str("e")});
    one.GetFirstKey(key, &element);
    EXPECT_EQ(Dump(key), "0");
    EXPECT_EQ(Dump(element), "'e'");
    // The same variable is passed as the current key and as the output, so the call must finish
    // reading it before it writes. The walk below depends on this too.
    one.GetNextKey(key, key, &element);
    EXPECT_TRUE(key.IsUndef());

    CConfigValue hash;
    for (const char* k : {"Order", "HL", "Games", "a"}) hash.EntryAt(k).SetString(k);
    hash.EntryAt("u");  // undef values are visited too
    std::string walked;
    // An undef key marks the end of the walk, also for an empty hash.
    for (ConfigGetFirstKey(hash, key, &element); key.IsDefined(); ConfigGetNextKey(hash, key, key, &element)) {
        walked += (walked.empty() ? "" : " ") + key.GetString();
        // The walk hands out the stored node itself, not a copy with equal content.
        EXPECT_TRUE(element.IsSameNode(hash.GetEntry(key.StringView())));
    }
    EXPECT_EQ(walked, KeyOrder(hash));
    // Going on from a key that is not in the hash ends the walk instead of starting over.
    hash.GetNextKey(Str("missing"), key);
    EXPECT_TRUE(key.IsUndef());

    // Without undef values the entry u is left out; the following call with true returns it as the
    // fifth key. The list keeps the iteration order and is not sorted by name.
    EXPECT_EQ(Dump(hash.GetKeys(false)), "('Games', 'HL', 'a', 'Order')");
    EXPECT_EQ(hash.GetKeys(true).GetSize(), 5u);
    EXPECT_EQ(Dump(Vec({Str("a"), CConfigValue(), Str("c")}).GetKeys(false)), "(0, 2)");
    EXPECT_TRUE(CConfigValue(3).GetKeys(true).IsUndef());
    EXPECT_EQ(hash.GetValues().GetSize(), 5u);
    const CConfigValue vec = Vec({CConfigValue(1)});
    // The values of a vector are the vector itself, so no new node is made. A scalar, and even
    // undef, gives a vector with that one element, whereas keys of a scalar are undef.
    EXPECT_TRUE(vec.GetValues().IsSameNode(vec));
    EXPECT_EQ(Dump(CConfigValue().GetValues()), "(undef)");
    EXPECT_EQ(Dump(CConfigValue(4).GetValues()), "(4)");
}

// The hash function, the 193 first buckets, head insertion and the growth
// that walks old chains from their heads: the order every consumer sees.
TEST(ConfigValue, HashIterationOrderIsPinned) {
    // Bytes count as signed: "a" gives 97 + 5 = 102, and \xE9 gives -23 + 5 = -18, which is
    // 4294967278 as an unsigned number. A zero byte does not end the key, or "a\0b" would hash
    // like "a".
    const std::pair<std::string_view, uint32_t> hashes[] = {
        {"", 0}, {"a", 102}, {"HL", 486}, {"Games", 75470}, {"\xE9", 4294967278u},
        {std::string_view("a\0b", 3), 112}, {"_Custom:1", 62198814},
    };
    for (auto [key, hash] : hashes) EXPECT_EQ(ConfigHashTable::Hash(key), hash) << key;

    CConfigValue small;
    // The order follows the hash modulo 193, not insertion: Games has 75470, which leaves 7, HL
    // has 486, which leaves 100, and a has 102, so they come out in that order.
    for (const char* k : {"HL", "Q3", "UT", "UT2", "CS", "Order", "Games", "a", "b", "ab", "ba"}) small.EntryAt(k);
    EXPECT_EQ(KeyOrder(small), "Games ab ba UT2 CS HL a b Q3 Order UT");

    // ab, b] and cX have the same hash: one chain, newest first, reversed by growth.
    CConfigValue big;
    for (const char* k : {"ab", "b]", "cX"}) big.EntryAt(k);
    // With the three keys above this makes 193 entries, as many as there are buckets, and the
    // table has not grown yet.
    for (int i = 0; i < 190; ++i) big.EntryAt("k" + std::to_string(i));
    const std::string before =
        "k100 k101 k102 k103 k104 k110 k105 k111 k106 k112 k107 k113 k108 k114 k109 k120 k115 k121 k116 k122 "
        "k117 k123 k118 k124 k119 k130 k125 k131 k126 k132 k127 k133 k128 k134 k129 k140 k135 k141 k136 k142 "
        "k137 k143 k138 k144 k139 k150 k145 k151 k146 k152 k147 k153 k148 k154 k149 k160 k155 k161 k156 k162 "
        "k157 k163 k158 k164 k159 k170 k165 k171 k166 k0 cX b] ab k172 k167 k1 k173 k168 k2 k174 k169 k3 k180 "
        "k175 k4 k181 k176 k5 k182 k177 k6 k183 k178 k7 k184 k179 k10 k8 k185 k11 k9 k186 k12 k187 k13 k188 k14 "
        "k189 k20 k15 k21 k16 k22 k17 k23 k18 k24 k19 k30 k25 k31 k26 k32 k27 k33 k28 k34 k29 k40 k35 k41 k36 "
        "k42 k37 k43 k38 k44 k39 k50 k45 k51 k46 k52 k47 k53 k48 k54 k49 k60 k55 k61 k56 k62 k57 k63 k58 k64 k59 "
        "k70 k65 k71 k66 k72 k67 k73 k68 k74 k69 k80 k75 k81 k76 k82 k77 k83 k78 k84 k79 k90 k85 k91 k86 k92 k87 "
        "k93 k88 k94 k89 k95 k96 k97 k98 k99";
    EXPECT_EQ(KeyOrder(big), before);
    CConfigValue beforeCopy = big;
    beforeCopy.EntryAt("k0").SetInt(1);  // unshares: the copy keeps buckets and chains
    EXPECT_EQ(KeyOrder(beforeCopy), before);

    // Seven more entries make the table grow. The chain that read cX b] ab now reads ab b] cX,
    // because moving each entry from the head of the old chain to the head of the new one turns it
    // round.
    for (int i = 190; i < 197; ++i) big.EntryAt("k" + std::to_string(i));
    const std::string after =
        "k10 k11 k12 k13 k14 k15 k20 k16 k21 k17 k22 k18 k23 k19 k24 k25 k30 k26 k31 k27 k32 k28 k33 ab b] cX "
        "k0 k29 k34 k1 k35 k40 k2 k36 k41 k3 k37 k42 k4 k38 k43 k5 k39 k44 k6 k45 k50 k7 k46 k51 k8 k47 k52 k9 "
        "k48 k53 k49 k54 k55 k60 k56 k61 k57 k62 k58 k63 k59 k64 k65 k70 k66 k71 k67 k72 k68 k73 k69 k74 k75 k80 "
        "k76 k81 k77 k82 k78 k83 k79 k84 k85 k90 k86 k91 k100 k87 k92 k101 k88 k93 k102 k89 k94 k103 k95 k104 "
        "k96 k105 k110 k97 k106 k111 k98 k107 k112 k99 k108 k113 k109 k114 k115 k120 k116 k121 k117 k122 k118 "
        "k123 k119 k124 k125 k130 k126 k131 k127 k132 k128 k133 k129 k134 k135 k140 k136 k141 k137 k142 k138 "
        "k143 k139 k144 k145 k150 k146 k151 k147 k152 k148 k153 k149 k154 k155 k160 k156 k161 k157 k162 k158 "
        "k163 k159 k164 k165 k170 k166 k171 k167 k172 k168 k173 k169 k174 k175 k180 k176 k181 k177 k182 k178 "
        "k183 k179 k184 k190 k185 k191 k186 k192 k187 k193 k188 k194 k189 k195 k196";
    EXPECT_EQ(KeyOrder(big), after);
    CConfigValue afterCopy = big;
    // This write separates the copy from big, which the pruning below needs, since that changes
    // nodes in place. It also makes ab the only defined entry, so it alone is left at the end.
    afterCopy.EntryAt("ab").SetInt(1);
    EXPECT_EQ(KeyOrder(afterCopy), after);

    // Removing entries keeps the order of the rest; tables never shrink.
    big.EntryAt("b]");
    big.RemoveUndef(false);
    EXPECT_TRUE(big.IsUndef());  // every value was undef
    // The undef entries go, including b] and cX, which share a chain with ab; unlinking them must
    // not lose the one that stays.
    afterCopy.RemoveUndef(false);
    EXPECT_EQ(KeyOrder(afterCopy), "ab");
}

TEST(ConfigValue, CompareOrdersByKindThenValueAndNamesTheDifference) {
    CConfigValue h1, h2;
    h1.EntryAt("x").SetInt(1);
    h2.EntryAt("x").SetInt(2);
    CConfigValue h3;
    h3.EntryAt("y").SetInt(1);
    CConfigValue nested1, nested2;
    // The two nested trees have an equal first element under a and differ only in k inside the
    // second, so the path to report is 'a', 1, 'k'.
    nested1.EntryAt("a").Append(Str("same"));
    nested1.EntryAt("a").AppendNew().EntryAt("k").SetInt(1);
    nested2.EntryAt("a").Append(Str("same"));
    nested2.EntryAt("a").AppendNew().EntryAt("k").SetInt(2);

    struct Case {
        const char* name;
        CConfigValue a, b;
        int result;
        std::string path;
    };
    // The kind decides before the value, so the int 5 sorts below the float 1. Vectors are
    // compared by length before their elements: (9) comes before (1, 1). The path is written only
    // when kinds or containers differ; two different scalars of one kind leave it untouched, and
    // hashes with different keys give the empty path. NaN counts as equal to any float it meets
    // here, in both directions.
    const Case cases[] = {
        {"kinds decide first", CConfigValue(5), CConfigValue::FromFloat(1), -1, "()"},
        {"undef below anything", CConfigValue(), Str(""), -1, "()"},
        {"both undef", CConfigValue(), CConfigValue(), 0, "'untouched'"},
        {"strings bytewise unsigned", Str("\xE9"), Str("z"), 1, "'untouched'"},
        {"shorter string first", Str("ab"), Str("abc"), -1, "'untouched'"},
        {"ints", CConfigValue(-2), CConfigValue(1), -1, "'untouched'"},
        {"NaN equals", CConfigValue::FromFloat(NAN), CConfigValue::FromFloat(1), 0, "'untouched'"},
        {"vectors by element", Vec({Str("a"), Str("b")}), Vec({Str("a"), Str("c")}), -1, "(1)"},
        {"shorter vector first", Vec({CConfigValue(9)}), Vec({CConfigValue(1), CConfigValue(1)}), -1, "()"},
        {"hash values", h1, h2, -1, "('x')"},
        {"hash keys", h1, h3, -1, "()"},
        {"nested", nested1, nested2, -1, "('a', 1, 'k')"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CConfigValue path = Str("untouched");
        EXPECT_EQ(c.a.Compare(c.b, 0, &path), c.result);
        // Swapping the sides must flip the sign, and equal values stay 0; sorting depends on this.
        EXPECT_EQ(c.b.Compare(c.a), -c.result);
        EXPECT_EQ(Dump(path), c.path);
    }
    CConfigValue equal = h1;
    // Writing the same number separates the nodes, so the 0 below comes from equal content and not
    // from a shared node.
    equal.EntryAt("x").SetInt(1);
    EXPECT_EQ(h1.Compare(equal), 0);
}

TEST(ConfigValue, CompareTellsContainersApartFromAnyStartDepth) {
    // The start depth is the index in the path where the first step is written. With depth 1000
    // the path gets 1001 elements and the differing index, 0, is the last one. The difference must
    // be found even when the start lies at or beyond kConfigMaxDepth.
    for (int depth : {0, kConfigMaxDepth - 1, kConfigMaxDepth, 1000}) {
        SCOPED_TRACE(depth);
        CConfigValue path;
        EXPECT_EQ(Vec({CConfigValue(1)}).Compare(Vec({CConfigValue(2)}), depth, &path), -1);
        EXPECT_EQ(path.GetSize(), size_t(depth) + 1);
        EXPECT_EQ(path.GetElement(size_t(depth)).GetInt(), 0);
    }
}

TEST(ConfigValue, ResetKindMakesTheEmptyValueOfAKind) {
    CConfigValue shared;
    shared.EntryAt("a").SetInt(1);
    const struct {
        ConfigKind kind;
        const char* text;
    } cases[] = {
        {ConfigKind::Undef, "undef"}, {ConfigKind::String, "''"}, {ConfigKind::Int, "0"},
        {ConfigKind::Float, "0.000000"}, {ConfigKind::Vector, "vector();\n"}, {ConfigKind::Hash, "set();\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.kind));
        // The value starts as a second handle to the hash of shared, so each reset also has to
        // leave that node alone.
        CConfigValue value = shared;
        value.ResetKind(c.kind);
        EXPECT_EQ(value.GetKind(), c.kind);
        EXPECT_EQ(value.GetSize(), 0u);
        EXPECT_FALSE(value.GetBool());
        EXPECT_EQ(value.ToText(), c.text);
        EXPECT_EQ(shared.GetEntry("a").GetInt(), 1) << "the other handle keeps its node";
    }
    // Written in the set form, an empty hash reads back as undef (one of the
    // writer's known losses), never as an error.
    CConfigParser parser;
    ASSERT_TRUE(parser.ParseText("['h'] = set();")) << parser.GetError();
    EXPECT_TRUE(parser.GetTree().GetEntry("h").IsUndef());
    // An empty hash fills like any other.
    CConfigValue hash;
    hash.ResetKind(ConfigKind::Hash);
    hash.EntryAt("k").SetInt(2);
    EXPECT_EQ(hash.GetEntry("k").GetInt(), 2);
}

TEST(ConfigValue, SortIsStableAndUnshares) {
    // Two nodes with equal text: only their identity can show that sorting kept them in their
    // original order.
    const CConfigValue firstB = Str("b"), secondB = Str("b");
    CConfigValue v = Vec({firstB, CConfigValue(3), secondB, Str("a"), CConfigValue(), Vec({})});
    const CConfigValue original = v;
    v.Sort();
    // The result goes by kind first, undef, string, int, vector, and within the strings by
    // content.
    EXPECT_EQ(Dump(v), "(undef, 'a', 'b', 'b', 3, ())");
    EXPECT_TRUE(v.GetElement(2).IsSameNode(firstB));
    EXPECT_TRUE(v.GetElement(3).IsSameNode(secondB));
    EXPECT_EQ(Dump(original), "('b', 3, 'b', 'a', undef, ())");
    CConfigValue scalar(4);
    scalar.Sort();
    EXPECT_EQ(Dump(scalar), "4");
}

TEST(ConfigValue, RemoveUndefPrunesInPlace) {
    CConfigValue h;
    // With true the pruning goes into the children: the vector loses both elements and becomes
    // undef, its entry is then removed, and the hash left without entries becomes undef as well.
    h.EntryAt("v") = Vec({CConfigValue(), CConfigValue()});
    h.RemoveUndef(true);
    EXPECT_TRUE(h.IsUndef());

    CConfigValue v = Vec({CConfigValue(), CConfigValue(1), CConfigValue(), CConfigValue()});
    const CConfigValue sharer = v;
    // Only undef elements at the end are dropped. The one at index 0 stays, since removing it
    // would move the 1 to another index.
    v.RemoveUndef(false);
    EXPECT_EQ(Dump(v), "(undef, 1)");
    EXPECT_EQ(Dump(sharer), "(undef, 1)");  // no unsharing: the other handle sees it

    CConfigValue tree;
    tree.EntryAt("keep").EntryAt("a").SetInt(1);
    tree.EntryAt("keep").EntryAt("b");
    tree.EntryAt("gone").EntryAt("c");
    CConfigValue flat = tree;
    // Adding x gives flat a top hash of its own; without it, pruning in place would work on the
    // hash of tree. The inner hashes keep and gone are still shared, so flat has to be checked
    // before the recursive call on tree changes them.
    flat.EntryAt("x");
    flat.RemoveUndef(false);
    EXPECT_EQ(Dump(flat), "{gone: {c: undef}, keep: {a: 1, b: undef}}");
    // b is removed from keep, while gone loses its only entry, becomes undef and is removed
    // itself.
    tree.RemoveUndef(true);
    EXPECT_EQ(Dump(tree), "{keep: {a: 1}}");
}

TEST(ConfigValue, FindPathLooksForTheSameNode) {
    CConfigValue tree;
    const CConfigValue target = Str("hl");
    tree.EntryAt("Games").EntryAt("HL").ElementAt(2) = target;
    EXPECT_EQ(Dump(tree.FindPath(target)), "('Games', 'HL', 2)");
    // An empty path means the value itself was found, while undef means nothing was found, as the
    // next line shows.
    EXPECT_EQ(Dump(tree.FindPath(tree)), "()");
    EXPECT_TRUE(tree.FindPath(Str("hl")).IsUndef());  // equal is not enough
    // Undef values share one node, so the search finds the first of the elements that ElementAt(2)
    // created to fill the gap.
    EXPECT_EQ(Dump(tree.FindPath(CConfigValue())), "('Games', 'HL', 0)");
    EXPECT_EQ(Dump(CConfigValue().FindPath(CConfigValue())), "()");
}

TEST(ConfigValue, PathAndStringTexts) {
    EXPECT_EQ(CConfigValue::PathToText(Vec({Str("Games"), Str("HL"), CConfigValue(3)})), "['Games']['HL'][3]");
    EXPECT_EQ(CConfigValue::PathToText(CConfigValue(-1)), "[-1]");
    // Steps that are neither text nor number, here an empty vector and undef, add nothing to the
    // text.
    EXPECT_EQ(CConfigValue::PathToText(Vec({Str("it's"), Vec({}), CConfigValue()})), "[\"it's\"]");
    EXPECT_EQ(CConfigValue::PathToText(CConfigValue()), "");

    // Single quotes are used as long as the text can stand unchanged, which includes backslashes
    // and 0x7F. An apostrophe, a control character or a byte from 0x80 up calls for double quotes,
    // and only there are backslashes and quotes escaped. The last text has an explicit length of 7
    // so that its final zero byte is kept.
    const std::pair<std::string_view, std::string_view> quotes[] = {
        {"Games", "'Games'"},
        {"", "''"},
        {"back\\slash \x7F", "'back\\slash \x7F'"},
        {"it's", "\"it's\""},
        {"a\tb", "\"a\\tb\""},
        {"\xE9", "\"\\xE9\""},
        {std::string_view("q\"\\\n\r\x01\0", 7), "\"q\\\"\\\\\\n\\r\\x01\\x00\""},
    };
    for (auto [text, quoted] : quotes) EXPECT_EQ(CConfigValue::QuoteString(text), quoted) << text;
}

TEST(ConfigValue, NestingDepthIsMeasuredAndBounded) {
    // A scalar has depth 0 and a container counts as one level even when it is empty.
    EXPECT_EQ(CConfigValue(1).GetNestingDepth(), 0);
    EXPECT_EQ(Vec({}).GetNestingDepth(), 1);
    CConfigValue v;
    v.EntryAt("a").ElementAt(0).EntryAt("b").SetInt(1);
    EXPECT_EQ(v.GetNestingDepth(), 3);
    v.EntryAt("a").ElementAt(0).EntryAt("b").ElementAt(0);  // the cache follows changes
    EXPECT_EQ(v.GetNestingDepth(), 4);

    // A tree built in code deeper than the limit: walks stop at the limit.
    CConfigValue deep;
    CConfigValue* at = &deep;
    // Each step turns an undef element into a vector of one element, so the int ends up ten levels
    // below the limit. The pointer at stays valid because deep is not changed afterwards.
    for (int i = 0; i < kConfigMaxDepth + 10; ++i) at = &at->ElementAt(0);
    at->SetInt(1);
    // Measuring stops one level past the limit, which is enough to tell that a tree is too deep.
    EXPECT_EQ(deep.GetNestingDepth(), kConfigMaxDepth + 1);
    const CConfigValue other = deep;
    CConfigValue changed = deep;
    CConfigValue* c = &changed;
    // Walking down with ElementAt separates changed from deep level by level, so the write at the
    // bottom does not reach deep.
    for (int i = 0; i < kConfigMaxDepth + 10; ++i) c = &c->ElementAt(0);
    c->SetInt(2);
    EXPECT_EQ(deep.Compare(changed), 0);  // the difference lies below the limit
    EXPECT_EQ(deep.Compare(other), 0);
    // The node is in the tree, but below the limit where the search stops, so the answer is the
    // same as for an absent one.
    EXPECT_TRUE(deep.FindPath(*at).IsUndef());
    // The recursive pruning also stops at the limit and must not take what lies below it for
    // empty.
    changed.RemoveUndef(true);
    EXPECT_TRUE(changed.IsDefined());
}

// The lookup by leading words gives what a walk in iteration order gives,
// also where several keys fit, keys share a chain or hold zero bytes, and
// after the table grew.
TEST(ConfigValue, FindKeyBeforeMatchesTheFirstFittingKeyInOrder) {
    // The plain reference for FindKeyBefore: it goes through the entries in iteration order and
    // returns the first whose key starts the text and is followed directly by a space. The length
    // is tested first, which keeps the index behind the key inside the text.
    auto walk = [](const CConfigValue& map, std::string_view text) -> const ConfigHashEntry* {
        for (const ConfigHashEntry& e : map.Entries()) {
            if (text.size() > e.key.size() && text.starts_with(e.key) && text[e.key.size()] == ' ') return &e;
        }
        return nullptr;
    };
    using namespace std::string_literals;
    // Three keys starting with ET can fit one text, ab, b] and cX share a chain, and the empty key
    // fits a text that starts with a space. The s suffix keeps the zero bytes inside the literals.
    const std::string keys[] = {"ET", "ET 2.60", "ET 2.60 linux", "ab", "b]", "cX", "", "a\0b"s, "a\0c"s, "Q3"};
    // "ET" and "Q3" alone must find nothing, because no space follows the key, and "ETX 2" must
    // not be taken for ET.
    const std::string texts[] = {
        "ET 2.60 linux-i386", "ET 2.60 linux x", "ET", "ET ", "ab x", "b] x", "cX x y", " lead", "a\0b x"s,
        "a\0c d"s, "a\0d e"s, "Q3 1.32 ", "Q3", "none of them", "", "ETX 2"};
    CConfigValue map;
    // The second round repeats the lookups after 200 more keys have made the table grow and
    // changed the order in which several fitting keys are met.
    for (int round = 0; round < 2; ++round) {
        for (const std::string& k : keys) map.EntryAt(k).SetString(k);
        // Pointers are compared, so the lookup has to return the very entry the walk finds, not
        // one with an equal key.
        for (const std::string& t : texts) EXPECT_EQ(map.FindKeyBefore(t, ' '), walk(map, t)) << t;
        for (int i = 0; i < 200; ++i) map.EntryAt("k" + std::to_string(i));  // grows the table
    }
    EXPECT_EQ(map.FindKeyBefore("k7 z", ' ')->key, "k7");
    EXPECT_EQ(CConfigValue(3).FindKeyBefore("a b", ' '), nullptr);
    // FindEntry returns the stored value's own address and gives null for a missing key, where
    // GetEntry would return undef. This lets a caller tell a missing key from one with an undef
    // value.
    EXPECT_EQ(map.FindEntry("ET"), &map.GetEntry("ET"));
    EXPECT_EQ(map.FindEntry("missing"), nullptr);
    EXPECT_NE(map.FindEntry("k3"), nullptr);  // present with an undef value
}
