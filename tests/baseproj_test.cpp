// Persistent objects: change reporting, copy, lists, XML save and load.
#include "BaseProj.h"
#include "Qelfunction.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QFile>
#include <QTemporaryDir>

#include <string>
#include <vector>

namespace {

// Builds small trees of persistent objects and checks change reporting, copying, list ownership
// and XML save and load on them. Each test class lists its members in a static property table, and
// the library reaches the fields through that table by name. Changes climb the Owner links from a
// leaf to the root, while loading runs down the same tree without telling handlers. List items are
// created from their element names, so the fixture registers the leaf classes before its first
// test. Two global counters of live objects show whether ownership is kept.
enum TMode : uint8_t { mdOne, mdTwo, mdThree };

// The round trip test expects exactly 2 here while two root configurations are alive, so a
// TForeign left over from an earlier test would break it.
int ForeignAlive = 0;
// Not derived from TProjObj, so it has no property table, owner or change handler, yet it is
// published as an object property of the root.
struct TForeign {
    TForeign() { ++ForeignAlive; }
    ~TForeign() { --ForeignAlive; }
};

// Counts TSpecialLeaf objects too, because their constructor and destructor run through those of
// TLeaf.
int LeavesAlive = 0;

// Has a property of each simple kind. Some go through setters and others straight to the field, so
// tests can tell a setter's reporting from a plain store.
class TLeaf : public TProjObj {
public:
    // While this constructor runs, virtual calls resolve to TLeaf even if a TSpecialLeaf is being
    // built. A derived class that adds object properties therefore has to call CreateSubObjects in
    // its own constructor.
    explicit TLeaf(TPersistBase* AOwner = nullptr) : TProjObj(AOwner) { ++LeavesAlive; CreateSubObjects(); }
    ~TLeaf() override { --LeavesAlive; }
    static const TPropTable& ClassProps()
    {
        // Starts from the base table, so inherited properties come first, and the order of the
        // calls is the order of elements in a saved file. Names of enumerations and sets count by
        // position: "mdThree" is value 2, and "fA,fC" sets bits 0 and 2, giving 0b101.
        static const TPropTable t = TPropTableBuilder<TLeaf>(TProjObj::ClassProps())
            .Integer("Count", &TLeaf::Count, &TLeaf::SetCount)
            .String("Name", &TLeaf::Name, &TLeaf::SetName)
            .WString("Title", &TLeaf::FTitle, &TLeaf::FTitle)
            .Float("Ratio", &TLeaf::Ratio, &TLeaf::SetRatio)
            .Enumeration("Mode", {"mdOne", "mdTwo", "mdThree"}, &TLeaf::FMode, &TLeaf::FMode)
            .Set("Flags", {"fA", "fB", "fC"}, &TLeaf::FFlags, &TLeaf::FFlags)
            .Int64("Big", &TLeaf::FBig, &TLeaf::FBig)
            .Boolean("Flag", &TLeaf::FFlag, &TLeaf::FFlag)
            .Table();
        return t;
    }
    const TPropTable& Props() const override { return ClassProps(); }
    // List items are saved under this name, and loading looks the class up by it, so it has to
    // agree with the class registered in the fixture.
    std::string ClassName() const override { return "TLeaf"; }
    // Lets code that holds only a TProjObj create another object of the same class; every derived
    // class has to override it to keep its own type.
    TProjObj* NewInstance(TPersistBase* AOwner) const override { return new TLeaf(AOwner); }

    int32_t Count() const { return FCount; }
    void SetCount(int32_t V)
    {
        // An equal value returns before Changed, so neither Modified nor any handler up the owner
        // chain reacts.
        if (V == FCount)
            return;
        // The field is stored before Changed runs, so a handler that reads Count already sees the
        // new value.
        FCount = V;
        Changed();
    }
    const std::string& Name() const { return FName; }
    void SetName(const std::string& V)
    {
        if (V == FName)
            return;
        FName = V;
        Changed();
    }
    double Ratio() const { return FRatio; }
    // Has no comparison, so setting the same ratio again is still reported as a change.
    void SetRatio(double V) { FRatio = V; Changed(); }

    // Neither 0 nor a value used in the bad-text cases, so a number that failed to parse (0)
    // differs from one that was never touched (7).
    int32_t FCount = 7;
    std::string FName = "leaf";
    std::string FTitle;
    double FRatio = 1.5;
    // The middle value as default shows that an unknown name keeps the old value instead of
    // falling back to the first one.
    TMode FMode = mdTwo;
    // A bit mask with one bit per name in the Flags property, lowest bit first.
    int64_t FFlags = 0;
    int64_t FBig = 0;
    bool FFlag = false;
};

// A leaf class of its own, to see lists create items of the item's class.
class TSpecialLeaf : public TLeaf {
public:
    explicit TSpecialLeaf(TPersistBase* AOwner = nullptr) : TLeaf(AOwner) {}
    static const TPropTable& ClassProps()
    {
        // Extends the table of TLeaf, so Extra follows the eight inherited properties both in the
        // table and in saved XML.
        static const TPropTable t = TPropTableBuilder<TSpecialLeaf>(TLeaf::ClassProps())
            .Integer("Extra", &TSpecialLeaf::FExtra, &TSpecialLeaf::FExtra)
            .Table();
        return t;
    }
    const TPropTable& Props() const override { return ClassProps(); }
    std::string ClassName() const override { return "TSpecialLeaf"; }
    // Without this override a copied list would hold plain TLeaf objects and lose Extra.
    TProjObj* NewInstance(TPersistBase* AOwner) const override { return new TSpecialLeaf(AOwner); }
    int32_t FExtra = 0;
};

// The middle level of the tree: it has a root above it and a leaf below, so reporting and loading
// can be followed across more than one owner link.
class TMid : public TProjObj {
public:
    // FLeaf starts empty and is filled by CreateSubObjects, so Leaf() can be used as soon as the
    // constructor returns.
    explicit TMid(TPersistBase* AOwner = nullptr) : TProjObj(AOwner) { CreateSubObjects(); }
    static const TPropTable& ClassProps()
    {
        static const TPropTable t = TPropTableBuilder<TMid>(TProjObj::ClassProps())
            .Integer("Value", &TMid::FValue, &TMid::FValue)
            .Object("Leaf", &TMid::FLeaf)
            .Table();
        return t;
    }
    const TPropTable& Props() const override { return ClassProps(); }
    std::string ClassName() const override { return "TMid"; }
    TProjObj* NewInstance(TPersistBase* AOwner) const override { return new TMid(AOwner); }
    // The pointer stays owned by FLeaf; callers must not delete it or keep it longer than this
    // object.
    TLeaf* Leaf() const { return FLeaf.get(); }

    int32_t FValue = 0;
    std::unique_ptr<TLeaf> FLeaf;
};

// The top of the tree and the unit that is saved to a file. Its table mixes plain values, a nested
// object, a list and an object foreign to the property system.
class TRootConfig : public TBaseConfig {
public:
    TRootConfig() { CreateSubObjects(); }
    // The owner argument is ignored and the default constructor does all the work, so a root never
    // gets an owner this way.
    explicit TRootConfig(TPersistBase*) : TRootConfig() {}
    static const TPropTable& ClassProps()
    {
        // Tail stands after the object properties, so loading and saving have to carry on
        // correctly once the nested elements are done.
        static const TPropTable t = TPropTableBuilder<TRootConfig>(TBaseConfig::ClassProps())
            .Integer("Number", &TRootConfig::FNumber, &TRootConfig::FNumber)
            .Object("Mid", &TRootConfig::FMid)
            .Object("Items", &TRootConfig::FItems)
            .Object("Foreign", &TRootConfig::FForeign)
            .String("Tail", &TRootConfig::FTail, &TRootConfig::FTail)
            .Table();
        return t;
    }
    const TPropTable& Props() const override { return ClassProps(); }
    std::string ClassName() const override { return "TRootConfig"; }
    // Counting the calls lets tests tell a completed load (1) from a missing or broken file (0)
    // and from a repeated Load that reads nothing.
    void AfterLoad() override { ++AfterLoadCalls; }

    int32_t FNumber = 42;
    std::unique_ptr<TMid> FMid;
    std::unique_ptr<TBaseObjList> FItems;
    // Created by its own initialiser, whereas FMid and FItems are left to CreateSubObjects.
    std::unique_ptr<TForeign> FForeign = std::make_unique<TForeign>();
    std::string FTail = "end";
    int AfterLoadCalls = 0;
};

// Has to return void because the ASSERT macros leave with a plain return. A failure ends only this
// helper, and the calling test continues.
void WriteFile(const QString& Path, const QByteArray& Bytes)
{
    QFile f(Path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(f.write(Bytes), Bytes.size());
}

// A file that cannot be opened reads as empty, so a test that needs real content checks for it
// before comparing.
QByteArray ReadFile(const QString& Path)
{
    QFile f(Path);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray();
    return f.readAll();
}

class BaseProjTest : public ::testing::Test {
protected:
    // Runs once before the first test of this fixture. Only classes that appear as list items are
    // registered; TMid is reached through a member and needs no lookup by name.
    static void SetUpTestSuite()
    {
        RegisterProjClass<TLeaf>();
        RegisterProjClass<TSpecialLeaf>();
    }
    // The test framework builds a new fixture for each test, so every test starts with an empty
    // folder, which is removed with its contents afterwards.
    QTemporaryDir Dir;
    std::string Path(const char* Name) const { return (Dir.path() + QLatin1Char('/') + QLatin1String(Name)).toStdString(); }
};

} // namespace

TEST_F(BaseProjTest, PropertyTableKeepsOrderAndFindsNamesIgnoringCase)
{
    const TPropTable& t = TSpecialLeaf::ClassProps();
    std::vector<std::string> names;
    for (const TPropInfo& p : t.Props())
        names.push_back(p.Name);
    EXPECT_EQ(names, (std::vector<std::string>{"Count", "Name", "Title", "Ratio", "Mode", "Flags", "Big", "Flag", "Extra"}));
    // Stops the test on null, because the next line dereferences the result.
    ASSERT_NE(t.Find("cOUNT"), nullptr);
    EXPECT_EQ(t.Find("cOUNT")->Name, "Count");
    EXPECT_EQ(t.Find("Missing"), nullptr);
}

TEST_F(BaseProjTest, ChangeClimbsToTheRootWithHandlersInnermostFirst)
{
    TRootConfig root;
    TMid* mid = root.FMid.get();
    ASSERT_NE(mid, nullptr);
    TLeaf* leaf = mid->Leaf();
    ASSERT_NE(leaf, nullptr);
    // These owner links are the path a change takes later, so they are checked before any handler
    // is installed.
    EXPECT_EQ(mid->Owner, &root);
    EXPECT_EQ(leaf->Owner, mid);
    EXPECT_EQ(root.FItems->Owner, &root);

    std::vector<std::string> calls;
    root.OnChange = [&](TProjObj*) { calls.push_back("root"); };
    mid->OnChange = [&](TProjObj*) { calls.push_back("mid"); };
    leaf->OnChange = [&](TProjObj* Sender) {
        EXPECT_EQ(Sender, leaf);
        calls.push_back("leaf");
    };

    leaf->SetCount(leaf->Count()); // equal value: a comparing setter changes nothing
    EXPECT_TRUE(calls.empty());
    EXPECT_FALSE(leaf->Modified);
    EXPECT_FALSE(root.Modified);

    leaf->SetCount(9);
    // One change gives one call per level, from the leaf outwards; the handlers at mid and root
    // run although only the leaf was edited.
    EXPECT_EQ(calls, (std::vector<std::string>{"leaf", "mid", "root"}));
    EXPECT_TRUE(leaf->Modified);
    EXPECT_TRUE(mid->Modified);
    EXPECT_TRUE(root.Modified);
}

TEST_F(BaseProjTest, LoadingMarksModifiedButTellsNobody)
{
    TRootConfig root;
    TMid* mid = root.FMid.get();
    // One counter serves the handlers of all three levels, so 0 proves that none of them ran.
    int handlerCalls = 0;
    root.OnChange = [&](TProjObj*) { ++handlerCalls; };
    mid->OnChange = [&](TProjObj*) { ++handlerCalls; };
    mid->Leaf()->OnChange = [&](TProjObj*) { ++handlerCalls; };

    TXmlNode node("Mid");
    node.AddChild("Value")->SetText("5");
    TXmlNode* leafNode = node.AddChild("Leaf");
    leafNode->AddChild("Count")->SetText("12");
    // SetRatio reports unconditionally, so silence here comes from the loading state and not from
    // a comparing setter.
    leafNode->AddChild("Ratio")->SetText("2.25");
    mid->LoadFromNode(node);

    EXPECT_EQ(handlerCalls, 0);
    EXPECT_EQ(mid->FValue, 5);
    EXPECT_EQ(mid->Leaf()->Count(), 12);
    EXPECT_DOUBLE_EQ(mid->Leaf()->Ratio(), 2.25);
    EXPECT_TRUE(mid->Modified);
    EXPECT_TRUE(mid->Leaf()->Modified);
    EXPECT_FALSE(mid->Loading);
    EXPECT_FALSE(root.Modified); // the owner is not told

    // After loading, changes are reported again.
    mid->Leaf()->SetCount(13);
    // One call each from leaf, mid and root. It also shows that loading removed no handler.
    EXPECT_EQ(handlerCalls, 3);
}

TEST_F(BaseProjTest, AssignCopiesValuesAndTakesTheChangeHandler)
{
    TMid source;
    int sourceCalls = 0;
    source.OnChange = [&](TProjObj*) { ++sourceCalls; };
    // The fields are written directly, past the setters, so preparing the source raises no change.
    // Each value differs from its default, so a property that was not copied would show.
    source.FValue = 3;
    TLeaf* s = source.Leaf();
    s->FCount = 99;
    s->FName = "copied";
    s->FTitle = "Grüße";
    s->FRatio = 0.125;
    s->FMode = mdThree;
    s->FFlags = 0b101;
    s->FBig = 1234567890123LL;
    s->FFlag = true;

    TMid target;
    target.Assign(source);
    EXPECT_EQ(target.FValue, 3);
    TLeaf* t = target.Leaf();
    EXPECT_NE(t, s); // the nested object is copied into, not shared
    EXPECT_EQ(t->Owner, &target);
    EXPECT_EQ(t->FCount, 99);
    EXPECT_EQ(t->FName, "copied");
    EXPECT_EQ(t->FTitle, "Grüße");
    EXPECT_DOUBLE_EQ(t->FRatio, 0.125);
    EXPECT_EQ(t->FMode, mdThree);
    EXPECT_EQ(t->FFlags, 0b101);
    EXPECT_TRUE(t->FFlag);
    EXPECT_EQ(t->FBig, 0); // 64-bit values are not copied
    EXPECT_TRUE(target.Modified);

    // The handler of the source is now the target's handler as well.
    sourceCalls = 0;
    // Resetting the counter first leaves out calls made during Assign. Target has no owner, so the
    // one call counted below can only come from the handler it took over.
    ASSERT_TRUE(bool(target.OnChange));
    target.Changed();
    EXPECT_EQ(sourceCalls, 1);
}

TEST_F(BaseProjTest, ListOwnsItsItemsAndReportsEdits)
{
    // Taken before any leaf of this test exists, so the final comparison does not depend on what
    // other tests created.
    const int before = LeavesAlive;
    {
        // The inner block ends the life of the owner and both lists before the last check counts
        // the leaves.
        TMid owner;
        int ownerChanges = 0;
        owner.OnChange = [&](TProjObj*) { ++ownerChanges; };
        // Declared after owner and so destroyed before it, which keeps the list's owner pointer
        // valid for its whole life.
        TBaseObjList list(&owner);

        auto* a = new TLeaf();
        auto* b = new TSpecialLeaf();
        auto* c = new TLeaf();
        EXPECT_EQ(list.Add(a), 0);
        EXPECT_EQ(list.Add(b), 1);
        // The order is now c, a, b; the index checks below build on it.
        list.Insert(0, c);
        EXPECT_EQ(a->Owner, &list);
        EXPECT_EQ(c->Owner, &list);
        EXPECT_TRUE(a->Modified); // the item's Changed ran and climbed on
        EXPECT_TRUE(list.Modified);
        // Two Adds and one Insert, each reported once to the owner.
        EXPECT_EQ(ownerChanges, 3);
        EXPECT_EQ(list.Count(), 3);
        EXPECT_EQ(list.IndexOf(c), 0);
        EXPECT_EQ(list.IndexOf(nullptr), -1);

        // Taking c from 0 and putting it at 2 turns c, a, b into a, b, c; the exchange that
        // follows gives b, a, c.
        list.Move(0, 2);
        EXPECT_EQ(list.Items(2), c);
        list.Exchange(0, 1);
        EXPECT_EQ(list.Items(0), b);
        // Move and Exchange add one report each to the earlier three.
        EXPECT_EQ(ownerChanges, 5);

        // A deleted item is freed.
        const int alive = LeavesAlive;
        // Index 1 is a, so that pointer is dangling from here on and b and c remain.
        list.Delete(1);
        EXPECT_EQ(LeavesAlive, alive - 1);
        EXPECT_EQ(list.Count(), 2);

        // Assign makes new objects of each item's own class.
        TBaseObjList copy;
        b->FExtra = 17;
        copy.Assign(list);
        ASSERT_EQ(copy.Count(), 2);
        auto* special = dynamic_cast<TSpecialLeaf*>(copy.Items(0));
        // Items(0) is b, whose class is TSpecialLeaf; a copy made as plain TLeaf would give null
        // here.
        ASSERT_NE(special, nullptr);
        EXPECT_NE(special, b);
        EXPECT_EQ(special->FExtra, 17);
        EXPECT_EQ(special->Owner, &copy);

        // Only two items are left, so index 5 is out of range and raises an exception instead of
        // being ignored.
        EXPECT_THROW(list.Delete(5), Exception);
        list.Clear();
        EXPECT_EQ(list.Count(), 0);
    }
    EXPECT_EQ(LeavesAlive, before); // everything freed, also by the lists' destruction
}

TEST_F(BaseProjTest, NotifyListReportsAddExtractDelete)
{
    TNotifyList list;
    std::vector<std::pair<void*, int>> seen;
    list.OnNotify = [&](void* Item, TNotifyList::TListNotification Action) { seen.emplace_back(Item, Action); };
    // The list stores only these addresses. They belong to local variables, so it must never try
    // to free its items.
    int x = 0, y = 0, z = 0;
    list.Add(&x);
    list.Insert(0, &y);
    list.Add(&z);
    EXPECT_EQ(list.Extract(&x), &x);
    // The item is already gone, so the result is null and no second notification appears in the
    // expected list.
    EXPECT_EQ(list.Extract(&x), nullptr);
    // After y was inserted in front and x extracted, the list is y, z. This deletes y, and Clear
    // then reports z as deleted too.
    list.Delete(0);
    list.Clear();
    const std::vector<std::pair<void*, int>> expected = {
        {&x, TNotifyList::lnAdded}, {&y, TNotifyList::lnAdded}, {&z, TNotifyList::lnAdded},
        {&x, TNotifyList::lnExtracted}, {&y, TNotifyList::lnDeleted}, {&z, TNotifyList::lnDeleted}};
    EXPECT_EQ(seen, expected);
}

TEST_F(BaseProjTest, ReadingBadTextKeepsOrZeroesValuesAsTheirKindSays)
{
    // One element with its text, and a check on the leaf after loading. The checks take no
    // captures, so each can rely only on the loaded object.
    struct Case {
        const char* Element;
        const char* Text;
        std::function<bool(const TLeaf&)> Check;
    };
    // Numbers must be valid as a whole: "12abc" gives 0, not 12, and 99999999999 does not fit 32
    // bits and also gives 0 instead of a clamped value. Spaces around a number are accepted, and
    // so is a decimal comma. Enumerations and sets differ: an unknown name leaves the old value in
    // place.
    const std::vector<Case> cases = {
        {"Count", "abc", [](const TLeaf& l) { return l.FCount == 0; }},
        {"Count", "12abc", [](const TLeaf& l) { return l.FCount == 0; }},
        {"Count", "99999999999", [](const TLeaf& l) { return l.FCount == 0; }},
        {"Count", " -8 ", [](const TLeaf& l) { return l.FCount == -8; }},
        {"Ratio", "x1.5", [](const TLeaf& l) { return l.FRatio == 0; }},
        {"Ratio", "0,5", [](const TLeaf& l) { return l.FRatio == 0.5; }},
        {"Ratio", "1e-3", [](const TLeaf& l) { return l.FRatio == 1e-3; }},
        {"Big", "nope", [](const TLeaf& l) { return l.FBig == 0; }},
        {"Big", "-9000000000", [](const TLeaf& l) { return l.FBig == -9000000000LL; }},
        {"Mode", "mdNone", [](const TLeaf& l) { return l.FMode == mdTwo; }},  // unknown: keeps the default
        {"Mode", "MDTHREE", [](const TLeaf& l) { return l.FMode == mdThree; }},
        {"Flag", "Yes", [](const TLeaf& l) { return !l.FFlag; }},
        {"Flag", "true", [](const TLeaf& l) { return l.FFlag; }},
        {"Flags", "fA,fX", [](const TLeaf& l) { return l.FFlags == 0b010; }}, // invalid set: unchanged
        {"Flags", "fA,fC", [](const TLeaf& l) { return l.FFlags == 0b101; }},
        {"Flags", "[fB]", [](const TLeaf& l) { return l.FFlags == 0b010; }},
        {"Flags", "", [](const TLeaf& l) { return l.FFlags == 0; }},
        {"NAME", "other", [](const TLeaf& l) { return l.FName == "other"; }}, // names ignore case
        {"NoSuchProperty", "1", [](const TLeaf& l) { return l.FCount == 7 && l.FName == "leaf"; }},
    };
    for (const Case& c : cases) {
        TLeaf leaf;
        // A start value of fB alone tells the outcomes for "fA,fX" apart: 0b010 means unchanged,
        // 0b001 would mean half applied and 0 would mean cleared.
        leaf.FFlags = 0b010;
        TXmlNode node("Leaf");
        node.AddChild(c.Element)->SetText(c.Text);
        leaf.LoadFromNode(node);
        // A failing case does not stop the loop, so the message names the element and text to show
        // which one it was.
        EXPECT_TRUE(c.Check(leaf)) << c.Element << " = \"" << c.Text << "\"";
    }

    // Several elements of one name: the last one wins.
    TLeaf leaf;
    TXmlNode node("Leaf");
    node.AddChild("Count")->SetText("1");
    node.AddChild("Count")->SetText("2");
    leaf.LoadFromNode(node);
    EXPECT_EQ(leaf.FCount, 2);
}

TEST_F(BaseProjTest, ListLoadsRegisteredClassesAndRejectsUnknownOnes)
{
    TXmlNode node("Items");
    node.AddChild("TLeaf")->AddChild("Count")->SetText("1");
    // The lower-case name shows that class lookup ignores case, as property lookup does.
    TXmlNode* special = node.AddChild("tspecialleaf");
    special->AddChild("Extra")->SetText("5");
    TBaseObjList list;
    list.LoadFromNode(node);
    ASSERT_EQ(list.Count(), 2);
    EXPECT_EQ(list.Items(0)->ClassName(), "TLeaf");
    EXPECT_EQ(static_cast<TLeaf*>(list.Items(0))->FCount, 1);
    // Has to pass before the static_cast below, which would be undefined for an object of another
    // class.
    ASSERT_NE(dynamic_cast<TSpecialLeaf*>(list.Items(1)), nullptr);
    EXPECT_EQ(static_cast<TSpecialLeaf*>(list.Items(1))->FExtra, 5);
    EXPECT_EQ(list.Items(1)->Owner, &list);
    EXPECT_TRUE(list.Modified);

    node.AddChild("TNoSuchClass");
    // An unknown class raises an exception, unlike an unknown property, which is skipped.
    EXPECT_THROW(list.LoadFromNode(node), Exception);
    EXPECT_FALSE(list.Loading); // a failed load does not leave changes switched off
}

TEST_F(BaseProjTest, SaveThenLoadGivesTheSameValues)
{
    TRootConfig saved;
    saved.FileName = Path("round.xml");
    saved.FNumber = -5;
    // Markup characters must be escaped, and the carriage return needs it as well, because an XML
    // reader turns a literal CR LF into a single LF.
    saved.FTail = "a <b> & \"c\" 'd'\r\nline two\ttab";
    saved.FMid->FValue = 8;
    TLeaf* l = saved.FMid->Leaf();
    l->FName = "Ünïcödé ✓";
    // Has no exact decimal form, so the loaded value is compared at 15 significant digits and not
    // bit for bit.
    l->FRatio = 1.0 / 3.0;
    l->FMode = mdOne;
    l->FFlags = 0b110;
    // Bit 40 lies beyond 32 bits, so a value cut to an int anywhere on the way would come back as
    // 0.
    l->FBig = 1LL << 40;
    l->FFlag = true;
    auto* item = new TSpecialLeaf();
    item->FExtra = 3;
    item->FCount = 4;
    // The list takes ownership, so neither item is deleted by the test.
    saved.FItems->Add(item);
    saved.FItems->Add(new TLeaf());
    ASSERT_TRUE(saved.Save(true));

    TRootConfig loaded;
    loaded.FileName = saved.FileName;
    loaded.Load();
    EXPECT_TRUE(loaded.Loaded);
    EXPECT_EQ(loaded.AfterLoadCalls, 1);
    EXPECT_EQ(loaded.FNumber, -5);
    EXPECT_EQ(loaded.FTail, saved.FTail);
    EXPECT_EQ(loaded.FMid->FValue, 8);
    TLeaf* m = loaded.FMid->Leaf();
    EXPECT_EQ(m->FName, l->FName);
    EXPECT_EQ(QString::number(m->FRatio, 'g', 15), QString::number(l->FRatio, 'g', 15));
    EXPECT_EQ(m->FMode, mdOne);
    EXPECT_EQ(m->FFlags, 0b110);
    EXPECT_EQ(m->FBig, 1LL << 40);
    EXPECT_TRUE(m->FFlag);
    ASSERT_EQ(loaded.FItems->Count(), 2);
    auto* special = dynamic_cast<TSpecialLeaf*>(loaded.FItems->Items(0));
    ASSERT_NE(special, nullptr);
    EXPECT_EQ(special->FExtra, 3);
    EXPECT_EQ(special->FCount, 4);
    EXPECT_EQ(loaded.FItems->Items(1)->ClassName(), "TLeaf");
    EXPECT_EQ(ForeignAlive, 2); // the foreign object is neither saved nor replaced

    // The layout: nested objects and lists as nested elements.
    const QByteArray bytes = ReadFile(QString::fromStdString(saved.FileName));
    ASSERT_TRUE(bytes.startsWith("\xFF\xFE"));
    // Skips the two bytes of the byte order mark and halves the rest, since each UTF-16 unit takes
    // two bytes. The cast reads the units in the byte order of the machine, so it expects a
    // little-endian one.
    const QString text = QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.constData() + 2), (bytes.size() - 2) / 2);
    // Lines end in CR LF and each level indents by two spaces. Count is still 7, its default, so
    // unchanged values are written as well.
    EXPECT_TRUE(text.contains(QStringLiteral("\r\n  <Mid>\r\n    <Value>8</Value>\r\n    <Leaf>\r\n      <Count>7</Count>\r\n")));
    EXPECT_TRUE(text.contains(QStringLiteral("\r\n  <Items>\r\n    <TSpecialLeaf>\r\n      <Count>4</Count>\r\n")));
    EXPECT_FALSE(text.contains(QStringLiteral("Foreign")));
}

TEST_F(BaseProjTest, LoadReadsOnceAndKeepsDefaultsOnMissingOrBrokenFiles)
{
    // Missing file: defaults, not loaded.
    TRootConfig missing;
    missing.FileName = Path("none.xml");
    missing.Load();
    EXPECT_FALSE(missing.Loaded);
    EXPECT_EQ(missing.FNumber, 42);
    EXPECT_EQ(missing.AfterLoadCalls, 0);

    // A plain UTF-8 file is accepted; a second Load does not read again.
    const std::string file = Path("utf8.xml");
    // The root element's name is not compared with anything, and the unknown element Gone is
    // skipped. The string is split after \x9F because the letter e would otherwise be read as
    // another hex digit.
    WriteFile(QString::fromStdString(file),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Whatever><Number>7</Number><Tail>Gr\xC3\xBC\xC3\x9F""e</Tail>"
              "<Gone>x</Gone></Whatever>\n");
    TRootConfig cfg;
    cfg.FileName = file;
    cfg.Load();
    EXPECT_TRUE(cfg.Loaded);
    EXPECT_EQ(cfg.FNumber, 7);
    EXPECT_EQ(cfg.FTail, "Grüße");
    WriteFile(QString::fromStdString(file), "<Config><Number>8</Number></Config>");
    cfg.Load();
    // The file now says 8, so the 7 proves that the second Load kept the values of the first.
    EXPECT_EQ(cfg.FNumber, 7);
    EXPECT_EQ(cfg.AfterLoadCalls, 1);

    // The element of a property that no longer exists is gone after a save.
    ASSERT_TRUE(cfg.Save(true));
    // The saved file is UTF-16, so the search uses the two-byte form of the name. The explicit
    // length of 8 is needed because the text contains zero bytes.
    EXPECT_FALSE(ReadFile(QString::fromStdString(file)).contains(QByteArray("G\0o\0n\0e\0", 8)));

    // Broken file: what was read before the error stays, the rest keeps its default.
    const std::string broken = Path("broken.xml");
    WriteFile(QString::fromStdString(broken), "<Config><Number>9</Number><Tail>x</Tail><Mid><Value>3</Mid></Config>");
    TRootConfig bad;
    bad.FileName = broken;
    bad.Load();
    EXPECT_FALSE(bad.Loaded);
    EXPECT_EQ(bad.AfterLoadCalls, 0);
    // Value is closed by the wrong tag, so its text 3 is never applied and the default stays.
    EXPECT_EQ(bad.FMid->FValue, 0);
    EXPECT_FALSE(bad.Loading);
}

TEST_F(BaseProjTest, SaveNeverWritesAnInvalidOrHalfWrittenFile)
{
    const std::string file = Path("keep.xml");
    TRootConfig cfg;
    cfg.FileName = file;
    ASSERT_TRUE(cfg.Save(true));
    const QByteArray good = ReadFile(QString::fromStdString(file));
    ASSERT_FALSE(good.isEmpty());

    // Text that XML cannot hold: the document is not written at all.
    cfg.FTail = std::string("bad\x01value");
    // Character U+0001 is not allowed in XML 1.0 even when escaped. The silent save answers false,
    // and the file from before must stay byte for byte.
    EXPECT_FALSE(cfg.Save(true));
    EXPECT_EQ(ReadFile(QString::fromStdString(file)), good);
    // Written as try and catch because the message is compared too; reaching the line after Save
    // counts as a failure.
    try {
        cfg.Save(false);
        ADD_FAILURE() << "no exception";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "error occurs when save xml file.");
    }
    EXPECT_EQ(ReadFile(QString::fromStdString(file)), good);

    // A folder that does not exist: silent save gives false, otherwise an error.
    cfg.FTail = "fine";
    cfg.FileName = Path("no/such/folder/cfg.xml");
    EXPECT_FALSE(cfg.Save(true));
    EXPECT_THROW(cfg.Save(false), Exception);

    // No temporary files are left beside the configuration.
    EXPECT_EQ(QDir(Dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("keep.xml")});
}

TEST_F(BaseProjTest, ValidXmlStreamChecksFromTheCurrentPosition)
{
    QByteArray bytes("garbage<a>1</a>");
    QBuffer buffer(&bytes);
    ASSERT_TRUE(buffer.open(QIODevice::ReadOnly));
    EXPECT_FALSE(IsValidXmlStream(buffer));
    // 7 is the length of "garbage", so the check starts at the opening tag. The seek is absolute
    // and does not depend on where the failed check left the buffer.
    buffer.seek(7);
    EXPECT_TRUE(IsValidXmlStream(buffer));
    EXPECT_FALSE(IsValidXmlStream(QByteArray()));
    EXPECT_FALSE(IsValidXmlStream(QByteArray("<a><b></a>")));
}
