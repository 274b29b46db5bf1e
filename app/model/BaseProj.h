// Persistent objects and their XML storage.
//
// A persistent object (TProjObj) describes its state as an ordered table of
// named properties (TPropTable). The framework saves that table as child
// elements of an XML element, reads it back, copies it from another object of
// the same class and reports every change to a handler and up the chain of
// owners. TBaseConfig binds one persistent object to one XML file.
//
// Text is UTF-8 throughout (std::string).
#pragma once

#include <QByteArray>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

class QIODevice;

// ------------------------------------------------------------------ XML ---
// A small element tree: what the persistence and the language texts need.

class TXmlNode {
public:
    explicit TXmlNode(std::string Name) : FNodeName(std::move(Name)) {}
    TXmlNode(const TXmlNode&) = delete;
    TXmlNode& operator=(const TXmlNode&) = delete;

    const std::string& NodeName() const { return FNodeName; }
    // The element's own character data ("" for an element that only holds
    // child elements and the blanks between them).
    const std::string& Text() const { return FText; }
    void SetText(const std::string& Value) { FText = Value; }

    // Attributes keep the order in which they were first set.
    void SetAttribute(const std::string& Name, const std::string& Value);
    bool HasAttribute(const std::string& Name) const;
    std::string Attribute(const std::string& Name) const; // "" when missing
    const std::vector<std::pair<std::string, std::string>>& Attributes() const { return FAttributes; }

    TXmlNode* AddChild(const std::string& Name);
    TXmlNode* AppendChild(std::unique_ptr<TXmlNode> Child);
    const std::vector<std::unique_ptr<TXmlNode>>& ChildNodes() const { return FChildren; }
    // First direct child element of that exact name, or nullptr.
    TXmlNode* FindChild(std::string_view Name) const;

private:
    std::string FNodeName;
    std::string FText;
    std::vector<std::pair<std::string, std::string>> FAttributes;
    std::vector<std::unique_ptr<TXmlNode>> FChildren;
};

class TXmlDocument {
public:
    std::string Version = "1.0";
    // "UTF-16" writes UTF-16 little-endian with a byte-order mark; anything
    // else writes UTF-8.
    std::string Encoding = "UTF-8";
    // Indents nested elements by two blanks per level, one element a line.
    bool AutoIndent = true;

    // Replaces the root element.
    TXmlNode* AddRoot(const std::string& Name);
    TXmlNode* DocumentElement() const { return FRoot.get(); }

    // The document as bytes, lines ending with CR LF. False when the tree
    // cannot be written as well-formed XML (for example text holding control
    // characters that XML does not allow).
    bool SaveToBytes(QByteArray& Bytes) const;
    // Parse a whole document (UTF-8, UTF-16 with either byte order, or any
    // encoding the declaration names). Raise an Exception when it is not
    // well-formed.
    void LoadFromBytes(const QByteArray& Bytes);
    void LoadFromFile(const std::string& FileName);

private:
    std::unique_ptr<TXmlNode> FRoot;
};

// False for an empty stream; otherwise whether the rest of the stream, from
// its current position, parses as an XML document.
bool IsValidXmlStream(QIODevice& Stream);
bool IsValidXmlStream(const QByteArray& Bytes);

// Serializes Document, checks that the result parses and only then writes it
// to FileName. The file is replaced as a whole: the bytes go to a temporary
// file in the same folder, which is then renamed over the old file, so an
// interrupted save never leaves a half-written file.
// A document that does not parse after serialization is never written: with
// Silent false the error "error occurs when save xml file." is raised, with
// Silent true the result is false. An error while writing the file raises an
// Exception naming the file when Silent is false and gives false otherwise.
bool SaveDocToFile(const TXmlDocument& Document, const std::string& FileName, bool Silent);

// The program's version number as text ("1.0.0").
std::string ProgramVersion();

// ------------------------------------------------------- property table ---

class TPersistBase;
class TProjObj;
class TBaseObjList;

enum class TPropKind {
    pkInteger,      // signed 32-bit (also byte)
    pkEnumeration,  // ordinal written as its identifier (also Boolean)
    pkFloat,        // double
    pkString,       // narrow text
    pkWString,      // wide text (UTF-8 here as well)
    pkSet,          // bit mask of enumerators, written "a,b,c"
    pkInt64,        // signed 64-bit
    pkObject,       // TProjObj or TBaseObjList, nested element; other classes are skipped
    pkOther         // takes no part in save, load and copy
};

struct TPropInfo {
    std::string Name;
    TPropKind Kind = TPropKind::pkOther;
    // Enumerator identifiers, index = ordinal (enumerations and sets).
    std::vector<std::string> Identifiers;

    // Accessors; which ones are set depends on Kind.
    std::function<int64_t(const TProjObj&)> GetOrd;        // integer, enumeration, set, 64-bit
    std::function<void(TProjObj&, int64_t)> SetOrd;
    std::function<double(const TProjObj&)> GetFloat;
    std::function<void(TProjObj&, double)> SetFloat;
    std::function<std::string(const TProjObj&)> GetStr;    // string, wide string
    std::function<void(TProjObj&, const std::string&)> SetStr;
    // Object: the object held (not given away), storing a new object (the
    // property takes it over) and the declared class's constructor. A
    // property whose declared class is no persistent class has no factory.
    std::function<TPersistBase*(const TProjObj&)> GetObj;
    std::function<void(TProjObj&, TPersistBase*)> SetObj;
    std::function<TPersistBase*(TPersistBase* Owner)> CreateObj;

    bool IsPersistentObject() const { return Kind == TPropKind::pkObject && bool(CreateObj); }
};

// Ordered properties, base class first; names are looked up ignoring case.
class TPropTable {
public:
    TPropTable() = default;
    const std::vector<TPropInfo>& Props() const { return FProps; }
    const TPropInfo* Find(std::string_view Name) const;
    void Add(TPropInfo Info);

private:
    std::vector<TPropInfo> FProps;
};

// Builds the table of class C on top of its base class's table. Getters and
// setters are member function pointers (or, for plain fields, a pointer to
// the data member given as both getter and setter):
//     static const TPropTable table = TPropTableBuilder<TMy>(TProjObj::ClassProps())
//         .Integer("Count", &TMy::Count, &TMy::SetCount)
//         .Boolean("Flag", &TMy::FFlag, &TMy::FFlag)
//         .Table();
template <class C>
class TPropTableBuilder {
public:
    explicit TPropTableBuilder(const TPropTable& Base = TPropTable()) : FTable(Base) {}

    template <class G, class S>
    TPropTableBuilder& Integer(const char* Name, G Get, S Set)
    {
        return Ordinal(Name, TPropKind::pkInteger, {}, Get, Set);
    }
    template <class G, class S>
    TPropTableBuilder& Int64(const char* Name, G Get, S Set)
    {
        return Ordinal(Name, TPropKind::pkInt64, {}, Get, Set);
    }
    template <class G, class S>
    TPropTableBuilder& Enumeration(const char* Name, std::vector<std::string> Identifiers, G Get, S Set)
    {
        return Ordinal(Name, TPropKind::pkEnumeration, std::move(Identifiers), Get, Set);
    }
    template <class G, class S>
    TPropTableBuilder& Boolean(const char* Name, G Get, S Set)
    {
        return Ordinal(Name, TPropKind::pkEnumeration, {"False", "True"}, Get, Set);
    }
    // A set of enumerators kept as a bit mask (bit n = ordinal n).
    template <class G, class S>
    TPropTableBuilder& Set(const char* Name, std::vector<std::string> Identifiers, G Get, S Set)
    {
        return Ordinal(Name, TPropKind::pkSet, std::move(Identifiers), Get, Set);
    }
    template <class G, class S>
    TPropTableBuilder& Float(const char* Name, G Get, S Set)
    {
        TPropInfo p;
        p.Name = Name;
        p.Kind = TPropKind::pkFloat;
        p.GetFloat = [Get](const TProjObj& o) { return static_cast<double>(Read(Get, o)); };
        p.SetFloat = [Set](TProjObj& o, double v) { Write(Set, o, v); };
        FTable.Add(std::move(p));
        return *this;
    }
    template <class G, class S>
    TPropTableBuilder& String(const char* Name, G Get, S Set)
    {
        return Text(Name, TPropKind::pkString, Get, Set);
    }
    template <class G, class S>
    TPropTableBuilder& WString(const char* Name, G Get, S Set)
    {
        return Text(Name, TPropKind::pkWString, Get, Set);
    }
    // An object property of declared class T held by a std::unique_ptr<T>
    // member of C. When T is a TProjObj or TBaseObjList class it is created
    // with its owner, saved, loaded and copied; otherwise it is only freed
    // with its owner (by the unique_ptr).
    template <class T>
    TPropTableBuilder& Object(const char* Name, std::unique_ptr<T> C::*Member)
    {
        TPropInfo p;
        p.Name = Name;
        p.Kind = TPropKind::pkObject;
        if constexpr (std::is_base_of_v<TPersistBase, T>) {
            p.GetObj = [Member](const TProjObj& o) -> TPersistBase* { return (Self(o).*Member).get(); };
            p.SetObj = [Member](TProjObj& o, TPersistBase* v) {
                (Self(o).*Member).reset(static_cast<T*>(v));
            };
            if constexpr (!std::is_abstract_v<T>)
                p.CreateObj = [](TPersistBase* Owner) -> TPersistBase* { return new T(Owner); };
        }
        FTable.Add(std::move(p));
        return *this;
    }

    const TPropTable& Table() const { return FTable; }
    operator const TPropTable&() const { return FTable; }

private:
    static const C& Self(const TProjObj& o) { return static_cast<const C&>(o); }
    static C& Self(TProjObj& o) { return static_cast<C&>(o); }

    template <class G>
    static auto Read(G Get, const TProjObj& o)
    {
        if constexpr (std::is_member_object_pointer_v<G>)
            return static_cast<std::remove_cvref_t<decltype(Self(o).*Get)>>(Self(o).*Get);
        else
            return (Self(o).*Get)();
    }
    template <class S, class V>
    static void Write(S Set, TProjObj& o, V v)
    {
        if constexpr (std::is_member_object_pointer_v<S>) {
            using F = std::remove_cvref_t<decltype(Self(o).*Set)>;
            Self(o).*Set = static_cast<F>(v);
        } else {
            using A = std::remove_cvref_t<typename SetterArg<S>::type>;
            (Self(o).*Set)(static_cast<A>(v));
        }
    }
    template <class S> struct SetterArg;
    template <class R, class K, class A> struct SetterArg<R (K::*)(A)> { using type = A; };

    template <class G, class S>
    TPropTableBuilder& Ordinal(const char* Name, TPropKind Kind, std::vector<std::string> Ids, G Get, S Set)
    {
        TPropInfo p;
        p.Name = Name;
        p.Kind = Kind;
        p.Identifiers = std::move(Ids);
        p.GetOrd = [Get](const TProjObj& o) { return static_cast<int64_t>(Read(Get, o)); };
        if (Kind == TPropKind::pkInteger) // a 32-bit property takes the low 32 bits
            p.SetOrd = [Set](TProjObj& o, int64_t v) { Write(Set, o, static_cast<int32_t>(v)); };
        else
            p.SetOrd = [Set](TProjObj& o, int64_t v) { Write(Set, o, v); };
        FTable.Add(std::move(p));
        return *this;
    }
    template <class G, class S>
    TPropTableBuilder& Text(const char* Name, TPropKind Kind, G Get, S Set)
    {
        TPropInfo p;
        p.Name = Name;
        p.Kind = Kind;
        p.GetStr = [Get](const TProjObj& o) { return std::string(Read(Get, o)); };
        p.SetStr = [Set](TProjObj& o, const std::string& v) {
            if constexpr (std::is_member_object_pointer_v<S>)
                Self(o).*Set = v;
            else
                (Self(o).*Set)(v);
        };
        FTable.Add(std::move(p));
        return *this;
    }

    TPropTable FTable;
};

// ------------------------------------------------------ persistent base ---

// What a TProjObj and a TBaseObjList share: an owner to report changes to,
// the modified and loading flags, a class name, copy, save and load.
class TPersistBase {
public:
    explicit TPersistBase(TPersistBase* AOwner) : Owner(AOwner) {}
    virtual ~TPersistBase() = default;
    TPersistBase(const TPersistBase&) = delete;
    TPersistBase& operator=(const TPersistBase&) = delete;

    virtual std::string ClassName() const = 0;
    // Copies Source, an object of the same class or a descendant.
    virtual void Assign(const TPersistBase& Source) = 0;
    virtual void SaveToNode(TXmlNode& Node) const = 0;
    virtual void LoadFromNode(const TXmlNode& Node) = 0;
    virtual void Changed() = 0;

    // Set by Changed and at the end of LoadFromNode; cleared only from outside.
    bool Modified = false;
    // True while LoadFromNode runs; Changed does nothing meanwhile.
    bool Loading = false;
    // The object or list that holds this one (not owned).
    TPersistBase* Owner = nullptr;
};

class TProjObj : public TPersistBase {
public:
    using TChangeEvent = std::function<void(TProjObj* Sender)>;

    // Call CreateSubObjects() at the end of the constructor of every class
    // that adds object properties (it is safe to call it more than once).
    explicit TProjObj(TPersistBase* AOwner = nullptr);
    ~TProjObj() override = default;

    static const TPropTable& ClassProps();
    virtual const TPropTable& Props() const { return ClassProps(); }
    std::string ClassName() const override { return "TProjObj"; }
    // A new object of this object's own class (the virtual constructor).
    virtual TProjObj* NewInstance(TPersistBase* AOwner) const { return new TProjObj(AOwner); }

    void Assign(const TPersistBase& Source) override;
    void SaveToNode(TXmlNode& Node) const override;
    void LoadFromNode(const TXmlNode& Node) override;
    // Applies one property's text form (see the kinds of TPropKind);
    // unknown names are ignored.
    virtual void SetPropText(const std::string& Name, const std::string& Text, TPropKind Kind);
    void Changed() override;

    // The text form a property is saved with.
    std::string GetPropText(const TPropInfo& Prop) const;

    TChangeEvent OnChange;

protected:
    // Objects already held get this object as owner; empty properties of a
    // persistent declared class get a new object.
    void CreateSubObjects();
};

// A list of untyped pointers that reports each addition, extraction and
// deletion to OnNotify after its own handling.
class TNotifyList {
public:
    enum TListNotification { lnAdded = 0, lnExtracted = 1, lnDeleted = 2 };
    using TNotifyEvent = std::function<void(void* Item, TListNotification Action)>;

    TNotifyList() = default;
    virtual ~TNotifyList();
    TNotifyList(const TNotifyList&) = delete;
    TNotifyList& operator=(const TNotifyList&) = delete;

    int Add(void* Item);
    void Insert(int Index, void* Item);
    void Delete(int Index);
    int Remove(void* Item);        // deletes the first occurrence; its former index or -1
    void* Extract(void* Item);     // removes without deletion; the item or nullptr
    void Clear();                  // deletes every item, last first
    void Move(int CurIndex, int NewIndex);
    void Exchange(int Index1, int Index2);
    int IndexOf(void* Item) const;
    int Count() const { return static_cast<int>(FItems.size()); }
    void* Items(int Index) const;

    TNotifyEvent OnNotify;

protected:
    virtual void Notify(void* Item, TListNotification Action);

private:
    void CheckIndex(int Index, bool AllowEnd = false) const;
    std::vector<void*> FItems;
};

// An owning list of persistent objects.
class TBaseObjList : public TPersistBase {
public:
    explicit TBaseObjList(TPersistBase* AOwner = nullptr);
    ~TBaseObjList() override;

    std::string ClassName() const override { return "TBaseObjList"; }
    virtual TBaseObjList* NewInstance(TPersistBase* AOwner) const { return new TBaseObjList(AOwner); }

    void Assign(const TPersistBase& Source) override;
    void SaveToNode(TXmlNode& Node) const override;
    // Items are created by the class registered under each element's name;
    // an element naming no registered class raises an Exception.
    void LoadFromNode(const TXmlNode& Node) override;
    void Changed() override;

    virtual void ItemNotify(void* Item, TNotifyList::TListNotification Action);
    // The list takes the item over; its owner becomes this list.
    virtual int Add(TProjObj* Item);
    virtual void Insert(int Index, TProjObj* Item);
    virtual void Clear();
    virtual void Delete(int Index);
    virtual void Move(int CurIndex, int NewIndex);
    virtual void Exchange(int Index1, int Index2);

    int Count() const { return FItems->Count(); }
    TProjObj* Items(int Index) const { return static_cast<TProjObj*>(FItems->Items(Index)); }
    int IndexOf(TProjObj* Item) const { return FItems->IndexOf(Item); }

private:
    std::unique_ptr<TNotifyList> FItems;
};

// The class registry the lists create their items from, by class name.
using TProjObjFactory = std::function<TProjObj*(TPersistBase* Owner)>;
void RegisterProjClass(const std::string& ClassName, TProjObjFactory Factory);
TProjObjFactory FindProjClass(const std::string& ClassName);
template <class T>
void RegisterProjClass()
{
    T probe(nullptr);
    RegisterProjClass(probe.ClassName(), [](TPersistBase* Owner) -> TProjObj* { return new T(Owner); });
}

// ---------------------------------------------------------- configuration ---

// One persistent object bound to one XML file, loaded at most once.
class TBaseConfig : public TProjObj {
public:
    TBaseConfig();
    std::string ClassName() const override { return "TBaseConfig"; }

    // Reads FileName once; a missing or unreadable file leaves the current
    // values (the defaults plus whatever was read before an error).
    void Load();
    // Writes the whole configuration to FileName; true when it was written
    // (or already holds exactly these values, as loaded or saved last).
    bool Save(bool Silent);
    // Called after a successful Load.
    virtual void AfterLoad() {}

    bool Loaded = false;
    std::string ProjectName;
    std::string FileName;

private:
    // A file that cannot be parsed is renamed FileName + ".bad" (".bad2", ...)
    // and logged; when it cannot be renamed, no Save replaces it in this run.
    void KeepDamagedFile(const std::string& Reason);
    void BuildDocument(TXmlDocument& Doc) const;
    QByteArray Serialize() const;

    QByteArray FSavedImage;  // the file's content as loaded or saved last
    bool FSaveBlocked = false;
};
