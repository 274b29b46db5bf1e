/*
 * Maps objects to XML and back through property tables. Saving walks an object's table into a tree
 * of TXmlNode, which TXmlDocument turns into bytes; loading parses bytes into such a tree and
 * looks up each child element by name in the table. Lists name each element after the item's class
 * and get the items back through a registry of factories, so a class must be registered before a
 * list holding it is loaded. Changes climb from an object through its Owner links, and the Loading
 * flag silences them while a tree is read. TBaseConfig ties all this to one settings file and
 * remembers the last serialized image to skip needless writes.
 */
#include "BaseProj.h"

#include "Movrel.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QSaveFile>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <map>
#include <mutex>

#ifndef PELOVA_VERSION
// Used only when the build does not define the macro. BuildDocument stores the value in the
// version attribute of the settings file.
#define PELOVA_VERSION "1.0.0"
#endif

namespace {

// Folds case one byte at a time, so letters that UTF-8 stores in several bytes are not folded as
// characters. Property names and enumerator identifiers are matched this way.
bool SameText(std::string_view A, std::string_view B)
{
    if (A.size() != B.size())
        return false;
    for (size_t i = 0; i < A.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(A[i])) != std::tolower(static_cast<unsigned char>(B[i])))
            return false;
    return true;
}

std::string Trim(const std::string& S)
{
    size_t b = 0;
    size_t e = S.size();
    // The cast matters: isspace is undefined for negative values, which bytes of UTF-8 text can be
    // where char is signed.
    while (b < e && std::isspace(static_cast<unsigned char>(S[b])))
        ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(S[e - 1])))
        --e;
    return S.substr(b, e - b);
}

// Decimal integer in the range of T; false for anything else.
template <class T>
bool ParseInteger(const std::string& Text, T& Value)
{
    const std::string s = Trim(Text);
    if (s.empty())
        return false;
    // strtoll sets errno on overflow but never resets it, so an old ERANGE would make a good
    // number look bad.
    errno = 0;
    char* end = nullptr;
    const long long v = std::strtoll(s.c_str(), &end, 10);
    // The whole text must be consumed: "12abc" stops at 'a' and is refused instead of giving 12.
    if (errno == ERANGE || end == s.c_str() || *end != '\0')
        return false;
    // Narrows to T only after a range check. For a 32-bit T, "3000000000" fits long long but
    // exceeds 2147483647, so the result is false and Value stays untouched.
    if (v < static_cast<long long>(std::numeric_limits<T>::min()) || v > static_cast<long long>(std::numeric_limits<T>::max()))
        return false;
    Value = static_cast<T>(v);
    return true;
}

// Decimal number written with '.' (or the decimal comma of some locales).
bool ParseFloat(const std::string& Text, double& Value)
{
    QString s = QString::fromStdString(Trim(Text));
    if (s.isEmpty())
        return false;
    bool ok = false;
    double v = QLocale::c().toDouble(s, &ok);
    // Tried only when the first parse fails, and only for a single comma with no point, so the
    // comma can only be a decimal one: "0,5" is retried as "0.5".
    if (!ok && s.count(QLatin1Char(',')) == 1 && !s.contains(QLatin1Char('.')))
        v = QLocale::c().toDouble(QString(s).replace(QLatin1Char(','), QLatin1Char('.')), &ok);
    // Infinity and not-a-number are refused even where the parser accepts their names.
    if (!ok || !std::isfinite(v))
        return false;
    Value = v;
    return true;
}

std::string FloatToText(double V)
{
    // 15 significant digits, shortest form: 0 gives "0", 0.5 gives "0.5".
    return QLocale::c().toString(V, 'g', 15).toStdString();
}

// The index found is the enumerator's ordinal. Empty entries mark ordinals without a name and are
// skipped, so blank text gives -1 and never such an ordinal.
int IdentifierIndex(const std::vector<std::string>& Ids, const std::string& Text)
{
    const std::string t = Trim(Text);
    for (size_t i = 0; i < Ids.size(); ++i)
        if (!Ids[i].empty() && SameText(Ids[i], t))
            return static_cast<int>(i);
    return -1;
}

// Bit n stands for Ids[n]: with identifiers a, b, c the mask 5 (bits 0 and 2) gives "a,c". Bits
// beyond the identifiers are dropped, and an empty mask gives "".
std::string SetToText(const std::vector<std::string>& Ids, int64_t Mask)
{
    std::string out;
    for (size_t i = 0; i < Ids.size() && i < 64; ++i) {
        if (Mask & (int64_t(1) << i)) {
            if (!out.empty())
                out += ',';
            out += Ids[i];
        }
    }
    return out;
}

// Inverse of SetToText that also takes brackets and blanks: "[a, c]" with identifiers a, b, c sets
// bits 0 and 2, so the mask is 5. One unknown name refuses the whole text, and Mask is written
// only on success.
bool TextToSet(const std::vector<std::string>& Ids, const std::string& Text, int64_t& Mask)
{
    std::string s = Trim(Text);
    if (!s.empty() && s.front() == '[') {
        if (s.back() != ']')
            return false;
        s = s.substr(1, s.size() - 2);
    }
    int64_t mask = 0;
    size_t pos = 0;
    while (true) {
        size_t comma = s.find(',', pos);
        const std::string part = Trim(s.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos));
        // An empty part is accepted only when it is the entire text, which means the empty set.
        if (part.empty()) {
            if (comma != std::string::npos || pos != 0)
                return false; // "a,,b" or a trailing comma
        } else {
            const int i = IdentifierIndex(Ids, part);
            if (i < 0 || i >= 64)
                return false;
            mask |= int64_t(1) << i;
        }
        if (comma == std::string::npos)
            break;
        pos = comma + 1;
    }
    Mask = mask;
    return true;
}

std::string ProgramFolder()
{
    // applicationDirPath needs an application object. Without one, as for a configuration built
    // before it, the folder comes from the link to the running executable under /proc.
    if (QCoreApplication::instance())
        return IncludeTrailingPathDelimiter(QCoreApplication::applicationDirPath().toStdString());
    const QFileInfo exe(QStringLiteral("/proc/self/exe"));
    return IncludeTrailingPathDelimiter(QFileInfo(exe.symLinkTarget()).absolutePath().toStdString());
}

// Loading := true for a scope, back to false on every way out.
class TLoadingScope {
public:
    // The flag is not counted: an inner scope on the same object would clear it while the outer
    // one still runs.
    explicit TLoadingScope(TPersistBase& Obj) : FObj(Obj) { FObj.Loading = true; }
    ~TLoadingScope() { FObj.Loading = false; }

private:
    TPersistBase& FObj;
};

// ------------------------------------------------------- XML read/write ---

void WriteNode(QXmlStreamWriter& W, const TXmlNode& Node)
{
    // The order is fixed by the writer: attributes must follow the start tag directly, before any
    // text or child. An element's text is written ahead of its children, wherever it stood among
    // them when read.
    W.writeStartElement(QString::fromStdString(Node.NodeName()));
    for (const auto& [name, value] : Node.Attributes())
        W.writeAttribute(QString::fromStdString(name), QString::fromStdString(value));
    if (!Node.Text().empty()) {
        // A carriage return is written as a character reference: the reader
        // would otherwise turn it into a line feed.
        const QString text = QString::fromStdString(Node.Text());
        // Splitting at the carriage returns leaves the gaps to fill: "a\rb" becomes "a", the
        // reference, then "b".
        const QStringList parts = text.split(QLatin1Char('\r'));
        for (qsizetype i = 0; i < parts.size(); ++i) {
            if (i > 0)
                W.writeEntityReference(QStringLiteral("#13"));
            if (!parts[i].isEmpty())
                W.writeCharacters(parts[i]);
        }
    } else if (Node.ChildNodes().empty()) {
        W.writeCharacters(QString()); // <Name></Name>, not <Name/>
    }
    for (const auto& child : Node.ChildNodes())
        WriteNode(W, *child);
    W.writeEndElement();
}

// Deeper documents are refused rather than read by ever deeper recursion.
constexpr int MaxXmlDepth = 200;

// On entry the reader stands on the start tag; on success it stands on the matching end tag, so
// the caller's loop goes on with the next sibling. A null result means the reader holds an error,
// which LoadFromBytes turns into an exception.
std::unique_ptr<TXmlNode> ReadElement(QXmlStreamReader& R, int Depth)
{
    // The element keeps its local name without a namespace prefix, whereas attributes below keep
    // their qualified names.
    auto node = std::make_unique<TXmlNode>(R.name().toString().toStdString());
    for (const QXmlStreamAttribute& a : R.attributes())
        node->SetAttribute(a.qualifiedName().toString().toStdString(), a.value().toString().toStdString());
    QString text;
    bool hasChildren = false;
    while (!R.atEnd()) {
        const QXmlStreamReader::TokenType t = R.readNext();
        if (t == QXmlStreamReader::StartElement) {
            hasChildren = true;
            // The root is read at depth 1, so 200 levels are accepted and a child of an element at
            // level 200 is refused. Raising the error on the reader gives it the same path and
            // position report as a syntax error.
            if (Depth >= MaxXmlDepth) {
                R.raiseError(QStringLiteral("elements nested too deeply"));
                return nullptr;
            }
            auto child = ReadElement(R, Depth + 1);
            if (!child)
                return nullptr;
            node->AppendChild(std::move(child));
        } else if (t == QXmlStreamReader::Characters) {
            // Text is appended because the reader may deliver it in several pieces, for example on
            // both sides of a child element.
            text += R.text();
        } else if (t == QXmlStreamReader::EndElement) {
            break;
        }
    }
    if (R.hasError())
        return nullptr;
    // Blanks around child elements are indentation and are dropped. An element without children
    // keeps its blanks, since there they are the value, such as a string property of two spaces.
    if (hasChildren && text.trimmed().isEmpty())
        text.clear();
    node->SetText(text.toStdString());
    return node;
}

} // namespace

// ================================================================= XML ===

void TXmlNode::SetAttribute(const std::string& Name, const std::string& Value)
{
    // Replacing in place keeps the attribute order and also keeps names unique, which well-formed
    // XML demands.
    for (auto& a : FAttributes) {
        if (a.first == Name) {
            a.second = Value;
            return;
        }
    }
    FAttributes.emplace_back(Name, Value);
}

bool TXmlNode::HasAttribute(const std::string& Name) const
{
    return std::any_of(FAttributes.begin(), FAttributes.end(), [&](const auto& a) { return a.first == Name; });
}

// A missing attribute and an empty one look the same here; HasAttribute tells them apart.
std::string TXmlNode::Attribute(const std::string& Name) const
{
    for (const auto& a : FAttributes)
        if (a.first == Name)
            return a.second;
    return std::string();
}

TXmlNode* TXmlNode::AddChild(const std::string& Name)
{
    // Children are held by pointer, so the returned address stays valid when more siblings are
    // added. This node owns the child and frees it.
    FChildren.push_back(std::make_unique<TXmlNode>(Name));
    return FChildren.back().get();
}

TXmlNode* TXmlNode::AppendChild(std::unique_ptr<TXmlNode> Child)
{
    FChildren.push_back(std::move(Child));
    return FChildren.back().get();
}

TXmlNode* TXmlNode::FindChild(std::string_view Name) const
{
    // The comparison is exact, unlike TPropTable::Find, which ignores case.
    for (const auto& c : FChildren)
        if (c->NodeName() == Name)
            return c.get();
    return nullptr;
}

TXmlNode* TXmlDocument::AddRoot(const std::string& Name)
{
    // The previous tree is freed, so node pointers taken from it must not be used afterwards.
    FRoot = std::make_unique<TXmlNode>(Name);
    return FRoot.get();
}

// The body is written to a string first and the declaration put in front by hand, so that the
// encoding it names matches the bytes built at the end. On failure Bytes is left as it was.
bool TXmlDocument::SaveToBytes(QByteArray& Bytes) const
{
    const bool utf16 = SameText(Encoding, "UTF-16");
    QString body;
    {
        QXmlStreamWriter w(&body);
        w.setAutoFormatting(AutoIndent);
        w.setAutoFormattingIndent(2);
        if (FRoot)
            WriteNode(w, *FRoot);
        w.writeEndDocument();
        if (w.hasError())
            return false;
    }
    // Auto formatting can put a line break before the root; the declaration already ends with one.
    while (body.startsWith(QLatin1Char('\n')))
        body.remove(0, 1);
    QString text = QStringLiteral("<?xml version=\"%1\" encoding=\"%2\"?>\n")
                       .arg(QString::fromStdString(Version), utf16 ? QStringLiteral("UTF-16") : QStringLiteral("UTF-8"));
    text += body;
    if (!text.endsWith(QLatin1Char('\n')))
        text += QLatin1Char('\n');
    // Line feeds inside text values are changed too, which does no harm: an XML reader turns CR LF
    // back into one line feed. Real carriage returns in text survive because WriteNode wrote them
    // as references.
    text.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));

    Bytes.clear();
    if (utf16) {
        // Two bytes for the byte-order mark plus two for each UTF-16 unit. The low byte goes
        // first, so 'A' (0x0041) becomes 41 00; a character outside the basic plane takes two
        // units.
        Bytes.reserve(2 + text.size() * 2);
        Bytes.append('\xFF');
        Bytes.append('\xFE');
        for (QChar c : text) {
            const char16_t u = c.unicode();
            Bytes.append(static_cast<char>(u & 0xFF));
            Bytes.append(static_cast<char>(u >> 8));
        }
    } else {
        Bytes = text.toUtf8();
    }
    return true;
}

void TXmlDocument::LoadFromBytes(const QByteArray& Bytes)
{
    // The old tree goes first and the new one is installed only after all checks, so after an
    // exception DocumentElement returns null, not a partial tree.
    FRoot.reset();
    QXmlStreamReader r(Bytes);
    std::unique_ptr<TXmlNode> root;
    while (!r.atEnd()) {
        const QXmlStreamReader::TokenType t = r.readNext();
        if (t == QXmlStreamReader::StartElement) {
            if (root)
                RaiseError("XML document has more than one root element.");
            root = ReadElement(r, 1);
            if (!root)
                break;
        }
    }
    // Checked before the missing root, because a failed ReadElement also leaves root null and the
    // parser's message with its position tells more.
    if (r.hasError())
        RaiseError("XML parse error: " + r.errorString().toStdString() + " (line "
                   + std::to_string(r.lineNumber()) + ", column " + std::to_string(r.columnNumber()) + ")");
    if (!root)
        RaiseError("XML document has no root element.");
    FRoot = std::move(root);
}

void TXmlDocument::LoadFromFile(const std::string& FileName)
{
    QFile f(QString::fromStdString(FileName));
    if (!f.open(QIODevice::ReadOnly))
        RaiseError("Cannot open file " + FileName + ": " + f.errorString().toStdString());
    const QByteArray bytes = f.readAll();
    // readAll returns whatever it got before an error. Without this check a truncated read would
    // be reported as malformed XML.
    if (f.error() != QFileDevice::NoError)
        RaiseError("Cannot read file " + FileName + ": " + f.errorString().toStdString());
    LoadFromBytes(bytes);
}

bool IsValidXmlStream(const QByteArray& Bytes)
{
    if (Bytes.isEmpty())
        return false;
    try {
        // A full parse into a throwaway tree, so the test applies exactly the rules of
        // LoadFromBytes, including the depth limit.
        TXmlDocument doc;
        doc.LoadFromBytes(Bytes);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

bool IsValidXmlStream(QIODevice& Stream)
{
    return IsValidXmlStream(Stream.readAll());
}

bool SaveDocToFile(const TXmlDocument& Document, const std::string& FileName, bool Silent)
{
    QByteArray bytes;
    // The buffer works on the byte array itself, so it is opened only after SaveToBytes has filled
    // it.
    QBuffer stream(&bytes);
    const bool serialized = Document.SaveToBytes(bytes);
    bool valid = false;
    if (serialized && stream.open(QIODevice::ReadOnly)) {
        stream.seek(0);
        valid = IsValidXmlStream(stream);
    }
    if (!valid) {
        if (!Silent)
            RaiseError("error occurs when save xml file.");
        return false;
    }

    // Written beside the file and renamed over it only when every byte is on
    // disk: a full disk or a failed flush keeps the old file.
    QSaveFile file(QString::fromStdString(FileName));
    // Stays empty as long as each step succeeds. The chain stops at the first failure, and commit,
    // which replaces the old file, is reached only after write and flush have worked.
    std::string error;
    if (!file.open(QIODevice::WriteOnly))
        error = file.errorString().toStdString();
    else if (file.write(bytes) != bytes.size() || !file.flush() || file.error() != QFileDevice::NoError)
        error = file.errorString().toStdString();
    else if (!file.commit())
        error = file.errorString().toStdString();
    if (!error.empty()) {
        // Discards the temporary file. The message below is issued even when Silent is true, so a
        // quiet failure still leaves a trace.
        file.cancelWriting();
        MsgOut("Cannot write file " + FileName + ": " + error + "; the old file is kept");
        if (!Silent)
            RaiseError("Cannot write file " + FileName + ": " + error);
        return false;
    }
    return true;
}

std::string ProgramVersion()
{
    return PELOVA_VERSION;
}

// ====================================================== property table ===

const TPropInfo* TPropTable::Find(std::string_view Name) const
{
    // The pointer returned points into the table's vector and can become invalid when Add is
    // called later.
    for (const auto& p : FProps)
        if (SameText(p.Name, Name))
            return &p;
    return nullptr;
}

void TPropTable::Add(TPropInfo Info)
{
    // A derived class may redeclare a property of its base: the entry keeps
    // its place, the new accessors win.
    for (auto& p : FProps) {
        if (SameText(p.Name, Info.Name)) {
            p = std::move(Info);
            return;
        }
    }
    FProps.push_back(std::move(Info));
}

// ============================================================ TProjObj ===

TProjObj::TProjObj(TPersistBase* AOwner) : TPersistBase(AOwner)
{
    // While this base constructor runs, virtual calls stop at TProjObj, so Props() gives the empty
    // table below. That is why a derived class with object properties must call CreateSubObjects
    // again in its own constructor.
    CreateSubObjects();
}

const TPropTable& TProjObj::ClassProps()
{
    // The empty starting point on which derived tables are built. It is created on first use, so
    // it is ready even for static initializers elsewhere.
    static const TPropTable table;
    return table;
}

void TProjObj::CreateSubObjects()
{
    for (const TPropInfo& p : Props().Props()) {
        if (p.Kind != TPropKind::pkObject || !p.GetObj)
            continue;
        // An object already held is kept and only gets its owner set, which makes repeated calls
        // harmless. A property with an abstract declared class has no factory and stays empty.
        if (TPersistBase* obj = p.GetObj(*this))
            obj->Owner = this;
        else if (p.CreateObj)
            p.SetObj(*this, p.CreateObj(this));
    }
}

void TProjObj::Changed()
{
    // A report climbs owner by owner, each running this same test, so it ends at the first one
    // that is loading.
    if (Loading)
        return;
    Modified = true;
    if (OnChange)
        OnChange(this);
    if (Owner)
        Owner->Changed();
}

void TProjObj::Assign(const TPersistBase& Source)
{
    const auto* src = dynamic_cast<const TProjObj*>(&Source);
    if (!src)
        RaiseError("Cannot assign " + Source.ClassName() + " to " + ClassName() + ".");
    // The change handler is copied along with the values, so reports from this object then go to
    // the source's handler. Sub-objects that are TProjObj get theirs the same way.
    OnChange = src->OnChange;
    const TPropTable& srcProps = src->Props();
    for (const TPropInfo& p : Props().Props()) {
        // Properties are paired by name, not by position, so the source may be a descendant with
        // more of them. One that is missing there or has another kind keeps its value here.
        const TPropInfo* s = srcProps.Find(p.Name);
        if (!s || s->Kind != p.Kind)
            continue;
        switch (p.Kind) {
        case TPropKind::pkObject:
            if (p.IsPersistentObject()) {
                // Sub-objects are copied in place, so their addresses stay valid. Nothing is
                // created or removed when one side is empty.
                TPersistBase* mine = p.GetObj(*this);
                TPersistBase* theirs = s->GetObj ? s->GetObj(*src) : nullptr;
                if (mine && theirs)
                    mine->Assign(*theirs);
            }
            break;
        case TPropKind::pkInteger:
        case TPropKind::pkEnumeration:
        case TPropKind::pkSet:
            p.SetOrd(*this, s->GetOrd(*src));
            break;
        case TPropKind::pkFloat:
            p.SetFloat(*this, s->GetFloat(*src));
            break;
        case TPropKind::pkString:
        case TPropKind::pkWString:
            p.SetStr(*this, s->GetStr(*src));
            break;
        case TPropKind::pkInt64: // not copied
        case TPropKind::pkOther:
            break;
        }
    }
    Changed();
}

std::string TProjObj::GetPropText(const TPropInfo& p) const
{
    switch (p.Kind) {
    case TPropKind::pkInteger:
    case TPropKind::pkInt64:
        return std::to_string(p.GetOrd(*this));
    case TPropKind::pkEnumeration: {
        const int64_t v = p.GetOrd(*this);
        // The ordinal indexes the identifiers, so for a Boolean 0 gives "False" and 1 gives
        // "True". The range test must come first because a getter may return a value beyond the
        // list.
        if (v >= 0 && v < static_cast<int64_t>(p.Identifiers.size()) && !p.Identifiers[v].empty())
            return p.Identifiers[v];
        return std::to_string(v); // no identifier: reads back as unknown, keeps the default
    }
    case TPropKind::pkFloat:
        return FloatToText(p.GetFloat(*this));
    case TPropKind::pkString:
    case TPropKind::pkWString:
        return p.GetStr(*this);
    case TPropKind::pkSet:
        return SetToText(p.Identifiers, p.GetOrd(*this));
    case TPropKind::pkObject:
    case TPropKind::pkOther:
        break;
    }
    return std::string();
}

void TProjObj::SaveToNode(TXmlNode& Node) const
{
    for (const TPropInfo& p : Props().Props()) {
        if (p.Kind == TPropKind::pkOther)
            continue;
        if (p.Kind == TPropKind::pkObject) {
            if (!p.IsPersistentObject())
                continue;
            // The element is added before the object is looked at, so an empty property still
            // leaves an empty element.
            TXmlNode* child = Node.AddChild(p.Name);
            if (TPersistBase* obj = p.GetObj(*this))
                obj->SaveToNode(*child);
            continue;
        }
        Node.AddChild(p.Name)->SetText(GetPropText(p));
    }
}

void TProjObj::LoadFromNode(const TXmlNode& Node)
{
    {
        // Setters called below may report changes; the flag swallows those reports. Properties
        // without an element keep their current values, unknown elements are skipped, and of
        // repeated elements for a simple property the last one is applied last.
        TLoadingScope loading(*this);
        for (const auto& child : Node.ChildNodes()) {
            const TPropInfo* p = Props().Find(child->NodeName());
            if (!p || p->Kind == TPropKind::pkOther)
                continue;
            if (p->Kind == TPropKind::pkObject) {
                if (!p->IsPersistentObject())
                    continue;
                if (TPersistBase* obj = p->GetObj(*this))
                    obj->LoadFromNode(*child);
                continue;
            }
            SetPropText(p->Name, child->Text(), p->Kind);
        }
    }
    // Set directly and not through Changed, so neither the handler nor the owner hears of a load.
    // An exception above skips this line.
    Modified = true;
}

void TProjObj::SetPropText(const std::string& Name, const std::string& Text, TPropKind Kind)
{
    const TPropInfo* p = Props().Find(Name);
    if (!p)
        return;
    // The conversion follows the Kind argument, not the table entry, so the caller must pass the
    // property's own kind: it decides which accessor is called, and only those of that kind are
    // set.
    switch (Kind) {
    case TPropKind::pkInteger: {
        int32_t v = 0;
        // Unreadable numbers become 0, here and for the 64-bit and floating kinds. Unknown
        // enumerators and bad sets instead leave the property unchanged.
        if (!ParseInteger(Text, v))
            v = 0;
        p->SetOrd(*this, v);
        break;
    }
    case TPropKind::pkInt64: {
        int64_t v = 0;
        if (!ParseInteger(Text, v))
            v = 0;
        p->SetOrd(*this, v);
        break;
    }
    case TPropKind::pkEnumeration: {
        const int i = IdentifierIndex(p->Identifiers, Text);
        if (i >= 0)
            p->SetOrd(*this, i);
        break;
    }
    case TPropKind::pkFloat: {
        double v = 0;
        if (!ParseFloat(Text, v))
            v = 0;
        p->SetFloat(*this, v);
        break;
    }
    case TPropKind::pkString:
    case TPropKind::pkWString:
        p->SetStr(*this, Text);
        break;
    case TPropKind::pkSet: {
        int64_t mask = 0;
        if (TextToSet(p->Identifiers, Text, mask))
            p->SetOrd(*this, mask);
        break;
    }
    case TPropKind::pkObject:
    case TPropKind::pkOther:
        break;
    }
}

// ========================================================= TNotifyList ===

TNotifyList::~TNotifyList()
{
    // Every item left is reported deleted (to OnNotify; a derived list's
    // Notify is gone by now).
    Clear();
}

// AllowEnd admits Index equal to Count(), which is valid only as an insertion point: with 3 items,
// 3 is accepted by Insert and refused by Delete.
void TNotifyList::CheckIndex(int Index, bool AllowEnd) const
{
    if (Index < 0 || Index > Count() || (!AllowEnd && Index == Count()))
        RaiseError("List index out of bounds (" + std::to_string(Index) + ")");
}

void TNotifyList::Notify(void* Item, TListNotification Action)
{
    if (OnNotify)
        OnNotify(Item, Action);
}

int TNotifyList::Add(void* Item)
{
    // Null pointers are stored and counted, but no notification is sent for them.
    FItems.push_back(Item);
    if (Item)
        Notify(Item, lnAdded);
    return Count() - 1;
}

void TNotifyList::Insert(int Index, void* Item)
{
    CheckIndex(Index, true);
    FItems.insert(FItems.begin() + Index, Item);
    if (Item)
        Notify(Item, lnAdded);
}

void TNotifyList::Delete(int Index)
{
    CheckIndex(Index);
    // The entry leaves the list before the notification, so a handler that frees the item never
    // sees a dangling pointer still in the list.
    void* item = FItems[Index];
    FItems.erase(FItems.begin() + Index);
    if (item)
        Notify(item, lnDeleted);
}

int TNotifyList::Remove(void* Item)
{
    const int i = IndexOf(Item);
    if (i >= 0)
        Delete(i);
    return i;
}

void* TNotifyList::Extract(void* Item)
{
    const int i = IndexOf(Item);
    if (i < 0)
        return nullptr;
    FItems.erase(FItems.begin() + i);
    // Reported as extracted, not deleted, so the owning list's handler does not free the item.
    Notify(Item, lnExtracted);
    return Item;
}

void TNotifyList::Clear()
{
    // Taking the last item avoids shifting the rest, and the count is read anew each time, so a
    // handler may itself remove items.
    while (!FItems.empty())
        Delete(Count() - 1);
}

void TNotifyList::Move(int CurIndex, int NewIndex)
{
    if (CurIndex == NewIndex)
        return;
    CheckIndex(CurIndex);
    CheckIndex(NewIndex);
    // NewIndex is the position after the move: with a, b, c, d, moving 0 to 2 first leaves b, c, d
    // and then gives b, c, a, d. No notification is sent, as the item never leaves for good.
    void* item = FItems[CurIndex];
    FItems.erase(FItems.begin() + CurIndex);
    FItems.insert(FItems.begin() + NewIndex, item);
}

void TNotifyList::Exchange(int Index1, int Index2)
{
    CheckIndex(Index1);
    CheckIndex(Index2);
    std::swap(FItems[Index1], FItems[Index2]);
}

int TNotifyList::IndexOf(void* Item) const
{
    auto it = std::find(FItems.begin(), FItems.end(), Item);
    return it == FItems.end() ? -1 : static_cast<int>(it - FItems.begin());
}

void* TNotifyList::Items(int Index) const
{
    CheckIndex(Index);
    return FItems[Index];
}

// ======================================================== TBaseObjList ===

TBaseObjList::TBaseObjList(TPersistBase* AOwner) : TPersistBase(AOwner), FItems(std::make_unique<TNotifyList>())
{
    // The call through this is virtual, so a derived list can override ItemNotify; the override
    // then has to free deleted items itself or call this class's version.
    FItems->OnNotify = [this](void* Item, TNotifyList::TListNotification Action) { ItemNotify(Item, Action); };
}

TBaseObjList::~TBaseObjList()
{
    // Every item goes through the deleted notification. ItemNotify is
    // called non-virtually: a derived class is already gone at this point.
    FItems->OnNotify = [](void* Item, TNotifyList::TListNotification Action) {
        if (Action == TNotifyList::lnDeleted)
            delete static_cast<TProjObj*>(Item);
    };
    // Clears the inner list directly, so no change is reported to an Owner that may itself be
    // going away.
    FItems->Clear();
}

void TBaseObjList::ItemNotify(void* Item, TNotifyList::TListNotification Action)
{
    // Deletion is the only action that frees the item; it must therefore have been allocated with
    // new and belong to no one else.
    if (Action == TNotifyList::lnDeleted)
        delete static_cast<TProjObj*>(Item);
}

void TBaseObjList::Changed()
{
    if (Loading)
        return;
    Modified = true;
    if (Owner)
        Owner->Changed();
}

int TBaseObjList::Add(TProjObj* Item)
{
    const int i = FItems->Add(Item);
    if (Item) {
        // The owner must be set first, because the report that follows reaches this list, and the
        // owners above it, through that link. A null item causes no report.
        Item->Owner = this;
        Item->Changed();
    }
    return i;
}

void TBaseObjList::Insert(int Index, TProjObj* Item)
{
    FItems->Insert(Index, Item);
    if (Item) {
        Item->Owner = this;
        Item->Changed();
    }
}

void TBaseObjList::Clear()
{
    FItems->Clear();
    Changed();
}

void TBaseObjList::Delete(int Index)
{
    FItems->Delete(Index);
    Changed();
}

void TBaseObjList::Move(int CurIndex, int NewIndex)
{
    FItems->Move(CurIndex, NewIndex);
    Changed();
}

void TBaseObjList::Exchange(int Index1, int Index2)
{
    FItems->Exchange(Index1, Index2);
    Changed();
}

void TBaseObjList::Assign(const TPersistBase& Source)
{
    const auto* src = dynamic_cast<const TBaseObjList*>(&Source);
    if (!src)
        RaiseError("Cannot assign " + Source.ClassName() + " to " + ClassName() + ".");
    // Clear would otherwise delete the very items about to be copied.
    if (src == this)
        return;
    Clear();
    for (int i = 0; i < src->Count(); ++i) {
        TProjObj* from = src->Items(i);
        if (!from)
            continue;
        // NewInstance gives the copy the class of the original item, and the smart pointer frees
        // it if Assign throws. As Assign ends in Changed, a report can reach this list before the
        // item is in it; Add then reports again. Null items are skipped, so later positions can
        // shift.
        std::unique_ptr<TProjObj> item(from->NewInstance(this));
        item->Assign(*from);
        Add(item.release());
    }
}

void TBaseObjList::SaveToNode(TXmlNode& Node) const
{
    // The class name becomes the element name, which is what LoadFromNode passes to FindProjClass.
    for (int i = 0; i < Count(); ++i)
        if (TProjObj* item = Items(i))
            item->SaveToNode(*Node.AddChild(item->ClassName()));
}

void TBaseObjList::LoadFromNode(const TXmlNode& Node)
{
    {
        TLoadingScope loading(*this);
        // The old items are gone before the first new one is read, so a failure midway leaves only
        // the items read so far.
        FItems->Clear();
        for (const auto& child : Node.ChildNodes()) {
            TProjObjFactory factory = FindProjClass(child->NodeName());
            if (!factory)
                RaiseError("Class " + child->NodeName() + " not found");
            // The item is loaded before it is added, and is freed if its own loading throws. The
            // list's Loading flag stops the report from Add here.
            std::unique_ptr<TProjObj> item(factory(this));
            item->LoadFromNode(*child);
            Add(item.release());
        }
    }
    Modified = true;
}

// ------------------------------------------------------- class registry ---

namespace {
struct TClassRegistry {
    std::mutex Lock;
    std::map<std::string, TProjObjFactory> Classes; // by lower-case name
};
TClassRegistry& Registry()
{
    // Created on first use, so classes can be registered from static initializers in whatever
    // order those run.
    static TClassRegistry registry;
    return registry;
}
} // namespace

void RegisterProjClass(const std::string& ClassName, TProjObjFactory Factory)
{
    std::lock_guard<std::mutex> guard(Registry().Lock);
    // Names are stored in lower case, so lookups ignore case. Registering a name again replaces
    // its factory.
    Registry().Classes[LowerCase(ClassName)] = std::move(Factory);
}

TProjObjFactory FindProjClass(const std::string& ClassName)
{
    // The factory is returned as a copy and called after the lock is released. Loading an item can
    // look up further classes for nested lists, and doing that under this non-recursive mutex
    // would deadlock.
    std::lock_guard<std::mutex> guard(Registry().Lock);
    auto it = Registry().Classes.find(LowerCase(ClassName));
    return it == Registry().Classes.end() ? TProjObjFactory() : it->second;
}

// ========================================================= TBaseConfig ===

TBaseConfig::TBaseConfig() : TProjObj(nullptr)
{
    // Defaults only; both fields are public and have to be changed before Load or Save to take
    // effect there.
    ProjectName = "ProjName";
    FileName = ProgramFolder() + "ConfigSet.xml";
}

void TBaseConfig::Load()
{
    if (Loaded)
        return;
    // Loaded stays false for a missing file, so a later call tries again.
    if (!FileExists(FileName))
        return;
    try {
        TXmlDocument doc;
        doc.LoadFromFile(FileName);
        // The root is never null here, since loading raises an error for a document without one.
        // Its name and attributes are not checked.
        LoadFromNode(*doc.DocumentElement());
    } catch (const std::exception& e) {
        // Defaults plus what was read stay in force. The damaged file is
        // kept under another name before anything writes a new one.
        KeepDamagedFile(e.what());
        return;
    }
    Loaded = true;
    // The image is built from the values just read, not from the file's bytes, so a different
    // layout or an older version attribute alone does not cause a rewrite. It is taken before
    // AfterLoad, so values changed there count as changes for the next Save.
    FSavedImage = Serialize();
    AfterLoad();
}

void TBaseConfig::KeepDamagedFile(const std::string& Reason)
{
    std::string kept = FileName + ".bad";
    // Looks for a free name: if ".bad" and ".bad2" exist, n = 2 yields a taken name and n = 3
    // yields ".bad3". The search ends at ".bad999".
    for (int n = 2; FileExists(kept) && n < 1000; ++n)
        kept = FileName + ".bad" + std::to_string(n);
    // The name is tested again because the loop may have run out with it still taken, and rename
    // could replace an earlier kept file. After a successful rename FileName is free, so Save can
    // write a new one.
    if (!FileExists(kept) && std::rename(FileName.c_str(), kept.c_str()) == 0) {
        MsgOut("The settings file " + FileName + " cannot be read (" + Reason + "); it was kept as " + kept
               + " and the defaults are used");
        return;
    }
    // It stays where it is, and nothing is written over it in this run.
    FSaveBlocked = true;
    MsgOut("The settings file " + FileName + " cannot be read (" + Reason
           + "); the defaults are used and the file is not saved over");
}

void TBaseConfig::BuildDocument(TXmlDocument& Doc) const
{
    Doc.Version = "1.0";
    Doc.Encoding = "UTF-16";
    Doc.AutoIndent = true;
    TXmlNode* root = Doc.AddRoot("Config");
    root->SetAttribute("project", ProjectName);
    root->SetAttribute("version", ProgramVersion());
    SaveToNode(*root);
}

QByteArray TBaseConfig::Serialize() const
{
    TXmlDocument doc;
    BuildDocument(doc);
    QByteArray bytes;
    // An empty array stands for failure; Save never takes it as proof that nothing changed.
    if (!doc.SaveToBytes(bytes))
        bytes.clear();
    return bytes;
}

bool TBaseConfig::Save(bool Silent)
{
    if (FSaveBlocked) {
        MsgOut("The settings are not saved: " + FileName + " could not be read and is kept as it is");
        if (!Silent)
            RaiseError("The settings file cannot be read and is kept as it is:\n" + FileName);
        return false;
    }
    // Values that are exactly those loaded or saved last are not written
    // again: another copy of the program may have saved the file meanwhile.
    const QByteArray image = Serialize();
    // The file must still exist, so one deleted in the meantime is written again even with
    // unchanged values. The Modified flag is neither consulted nor cleared here.
    if (!image.isEmpty() && image == FSavedImage && FileExists(FileName))
        return true;
    TXmlDocument doc;
    BuildDocument(doc);
    const bool saved = SaveDocToFile(doc, FileName, Silent);
    // The image is remembered only after a successful write, so a failed save is tried again next
    // time.
    if (saved)
        FSavedImage = image;
    return saved;
}
