// CLocalDB: wares, ware types, combined-mode stock, materials and the taste
// list.
#include <string>
#include <string_view>

#include "store/CLocalDB.h"
#include "store/FirstLetters.h"
#include "store/StoreShapes.h"

namespace {

using storedetail::Fill;
using storedetail::kTabRun;
using storedetail::Wide;

// Wares are read with "select *", so by their position in tbWare.
WareInfo ReadWare(const sqlite3x::reader& r) {
  // Wares are read by column position, so each index here must match where tbWare holds that
  // field. Position 11 is not read: in the insert's column list that slot is firstLetter, which
  // BindWare derives from the name on every write.
  WareInfo w;
  w.id = r.get_int(0);
  w.name = r.get_wstring(1);
  w.unitName = r.get_wstring(2);
  w.usable = r.get_int(3) != 0;
  w.typeId = r.get_int(4);
  w.barcode = r.get_wstring(5);
  // Price is stored as a double and narrowed to float here, as BindWare widens it on the way in.
  w.price = static_cast<float>(r.get_double(6));
  w.properties = r.get_int(7);
  w.stock = r.get_int(8);
  w.total = r.get_int(9);
  w.orderId = r.get_int(10);
  w.isdel = r.get_int(12) != 0;
  w.number = r.get_int(13);
  return w;
}

WareTypeInfo ReadWareType(const sqlite3x::reader& r) {
  WareTypeInfo t;
  t.id = r.get_int(0);
  t.name = r.get_wstring(1);
  t.usable = r.get_int(2) != 0;
  return t;
}

// Positions follow the column list InserCombinStock writes: typeid, price, stock, name, type_name.
CombinStockInfo ReadCombinStock(const sqlite3x::reader& r) {
  CombinStockInfo c;
  c.typeId = r.get_int(0);
  c.price = static_cast<float>(r.get_double(1));
  c.stock = r.get_int(2);
  c.name = r.get_wstring(3);
  c.type_name = r.get_wstring(4);
  return c;
}

MaterialInfo ReadMaterial(const sqlite3x::reader& r) {
  MaterialInfo m;
  m.id = r.get_int(0);
  m.name = r.get_wstring(1);
  m.unit_name = r.get_wstring(2);
  m.stock = r.get_int(3);
  m.total = r.get_int(4);
  m.isdel = r.get_int(5) != 0;
  m.sales = r.get_int(6);
  m.scrap = r.get_int(7);
  m.give = r.get_int(8);
  return m;
}

// Used by statements with no placeholders, including those whose integers Fill has already written
// into the text.
const auto kNoBinds = [](sqlite3x::command&) {};

// REPLACE rather than INSERT, so a record that collides with an existing row's unique key replaces
// that row instead of failing the whole batch.
std::u16string InsertWareStatement() {
  return Wide(std::string(
                  "REPLACE into tbWare(id, name, unitName, usable, typeid, barcode, price, "
                  "properties, stock, total, orderId, firstLetter, isdel, number)") +
              kTabRun + "  values(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
}

// Indices follow InsertWareStatement's column list one to one. Flags go in as 0 or 1, and the
// first letters are computed from the name here, so QueryWareByFirstLetter finds every ware
// written through this path.
void BindWare(sqlite3x::command& cmd, const WareInfo& w) {
  cmd.bind(1, w.id);
  cmd.bind(2, w.name);
  cmd.bind(3, w.unitName);
  cmd.bind(4, static_cast<int>(w.usable));
  cmd.bind(5, w.typeId);
  cmd.bind(6, w.barcode);
  cmd.bind(7, static_cast<double>(w.price));
  cmd.bind(8, w.properties);
  cmd.bind(9, w.stock);
  cmd.bind(10, w.total);
  cmd.bind(11, w.orderId);
  cmd.bind(12, MakeFirstLetters(w.name));
  cmd.bind(13, static_cast<int>(w.isdel));
  cmd.bind(14, w.number);
}

void BindMaterial(sqlite3x::command& cmd, const MaterialInfo& m) {
  cmd.bind(1, m.id);
  cmd.bind(2, m.name);
  cmd.bind(3, m.unit_name);
  cmd.bind(4, m.stock);
  cmd.bind(5, m.total);
  cmd.bind(6, static_cast<int>(m.isdel));
  cmd.bind(7, m.sales);
  cmd.bind(8, m.scrap);
  cmd.bind(9, m.give);
}

// A LIKE pattern matching every text that begins with `prefix` as typed:
// '%' and '_' in it stand for themselves, so the statement's limit counts
// only real matches.
std::u16string LiteralLikePrefix(std::u16string_view prefix) {
  // Reserving one extra slot covers the trailing '%'; escapes may grow the string beyond that.
  std::u16string pattern;
  pattern.reserve(prefix.size() + 1);
  for (char16_t c : prefix) {
    // The backslash is the statement's escape character, so it is escaped too. Example: "a_b"
    // becomes "a\_b%", which matches "a_bc" but not "axb". An empty prefix gives "%", which
    // matches every row.
    if (c == u'%' || c == u'_' || c == u'\\') pattern.push_back(u'\\');
    pattern.push_back(c);
  }
  // The trailing wildcard is what makes this a prefix match rather than an exact one.
  pattern.push_back(u'%');
  return pattern;
}

}  // namespace

// ---- Ware queries -------------------------------------------------------------

bool CLocalDB::QueryWareByBarCode(std::vector<WareInfo>& list, const std::u16string& barcode) {
  // Results are appended, never cleared first. At most 7 rows per call, so a caller reusing `list`
  // sees earlier results too.
  return Guarded("CLocalDB::QueryWareByBarCode failed", false, [&] {
    SelectInto(list, u"select * from tbWare where barcode = ? and isdel = 0 limit 7",
               [&](sqlite3x::command& cmd) { cmd.bind(1, barcode); }, ReadWare);
    return true;
  });
}

bool CLocalDB::QueryWareByFirstLetter(std::vector<WareInfo>& list, const std::u16string& text) {
  // SQLite's LIKE ignores case only for ASCII letters by default, which gives the any-case match
  // on first letters.
  return Guarded("CLocalDB::QueryWareByFirstLetter failed", false, [&] {
    SelectInto(
        list,
        u"select * from tbware where firstletter like ? escape '\\' and isdel = 0 limit 7",
        [&](sqlite3x::command& cmd) { cmd.bind(1, LiteralLikePrefix(text)); }, ReadWare);
    return true;
  });
}

bool CLocalDB::QueryWareByID(std::vector<WareInfo>& list, int id) {
  return Guarded("CLocalDB::QueryWareByID failed", false, [&] {
    // The id is formatted in as an integer with %d, so it cannot change the statement's text.
    SelectInto(list, Fill("select * from tbWare where isdel=0 and id = %d", {id}), kNoBinds,
               ReadWare);
    return true;
  });
}

bool CLocalDB::QueryWareByName(std::vector<WareInfo>& list, const std::u16string& name) {
  return Guarded("CLocalDB::QueryWareByName failed", false, [&] {
    SelectInto(list, u"select * from tbWare where isdel=0 and name=?",
               [&](sqlite3x::command& cmd) { cmd.bind(1, name); }, ReadWare);
    return true;
  });
}

bool CLocalDB::QueryWareByType(std::vector<WareInfo>& list, int typeId) {
  return Guarded("CLocalDB::QueryWareByType failed", false, [&] {
    SelectInto(list, u"select * from tbWare where isdel=0 and typeid = ?",
               [&](sqlite3x::command& cmd) { cmd.bind(1, typeId); }, ReadWare);
    return true;
  });
}

// One pass over the table instead of one per type: the rows come in id
// order, which is the order a scan for one type yields them in. The types
// are told apart by the caller: a list of types in the statement made
// SQLite look each row up in it, which cost more than the rows it spared.
bool CLocalDB::VisitWares(const std::function<void(const WareListRow&)>& visit) {
  return Guarded("CLocalDB::VisitWares failed", false, [&] {
    sqlite3x::command cmd(m_connection,
                          u"select id, name, usable, typeid, price from tbWare where isdel=0 "
                          u"order by id");
    sqlite3x::reader r = cmd.execute_reader();
    WareListRow row;
    while (r.read()) {
      row.id = r.get_int(0);
      // The row object is reused for every visit, and its name refers into the reader's current
      // row. A visitor that keeps the name after returning must copy it.
      row.name = r.get_wstring_view(1);
      row.usable = r.get_int(2) != 0;
      row.typeId = r.get_int(3);
      row.price = static_cast<float>(r.get_double(4));
      visit(row);
    }
    // The reader is closed before Guarded's result is returned, so the statement is finished
    // before the mutex is released.
    r.close();
    return true;
  });
}

// Both readers of the display order run this one statement, so wares of
// equal order come in the same order to both.
constexpr const char16_t* kWaresByOrder = u"select * from tbWare where isdel=0 and usable!=0 order by orderId";

bool CLocalDB::QueryWareByOrder(std::vector<WareInfo>& list) {
  return Guarded("CLocalDB::QueryWareByOrder failed", false, [&] {
    SelectInto(list, kWaresByOrder, kNoBinds, ReadWare);
    return true;
  });
}

// The fields read from the positions ReadWare reads them from.
bool CLocalDB::VisitWaresByOrder(const std::function<void(const WareOrderRow&)>& visit) {
  return Guarded("CLocalDB::VisitWaresByOrder failed", false, [&] {
    sqlite3x::command cmd(m_connection, kWaresByOrder);
    sqlite3x::reader r = cmd.execute_reader();
    WareOrderRow row;
    while (r.read()) {
      row.id = r.get_int(0);
      row.name = r.get_wstring_view(1);
      // typeid, price, properties and orderId come from positions 4, 6, 7 and 10, the same places
      // ReadWare takes them from. The columns in between are skipped.
      row.typeId = r.get_int(4);
      row.price = static_cast<float>(r.get_double(6));
      row.properties = r.get_int(7);
      row.orderId = r.get_int(10);
      visit(row);
    }
    r.close();
    return true;
  });
}

std::optional<WareInfo> CLocalDB::GetWareByID(int id) {
  // The mutex is recursive, so QueryWareByID can take it again inside Guarded. Holding it here
  // keeps the lookup and the pick in one call.
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  std::vector<WareInfo> found;
  // A failed query and a missing ware both give none; only the first match is returned.
  if (!QueryWareByID(found, id) || found.empty()) return std::nullopt;
  return std::move(found.front());
}

// ---- Ware types -----------------------------------------------------------------

bool CLocalDB::QueryWareType(std::vector<WareTypeInfo>& list, int limit) {
  return Guarded("CLocalDB::QueryWareType failed", false, [&] {
    // Only usable types are returned. The limit is formatted in as is, and in SQLite a negative
    // limit means no limit.
    SelectInto(list, Fill("select * from tbWareType where usable=1 limit %d", {limit}), kNoBinds,
               ReadWareType);
    return true;
  });
}

bool CLocalDB::QueryWareTypeNameById(int typeId, std::u16string& name) {
  return Guarded("CLocalDB::QueryWareTypeNameById failed", false, [&] {
    sqlite3x::command cmd(m_connection, Fill("select name from tbWareType where id = %d", {typeId}));
    sqlite3x::reader r = cmd.execute_reader();
    while (r.read()) name = r.get_wstring(0);
    return true;
  });
}

bool CLocalDB::InserWareType(const std::vector<WareTypeInfo>& list) {
  // The statement text is built once, while each record still gets its own prepared command inside
  // the batch.
  const std::u16string statement =
      Wide(std::string("REPLACE into tbWareType(id, name, usable)") + kTabRun +
           "  values(?, ?, ?)");
  return BatchWrite("CLocalDB::InserWareType failed", [&] {
    for (const WareTypeInfo& type : list) {
      if (type.name.empty()) continue;  // the server sends blank types; they are not stored
      sqlite3x::command cmd(m_connection, statement);
      cmd.bind(1, type.id);
      cmd.bind(2, type.name);
      cmd.bind(3, static_cast<int>(type.usable));
      cmd.execute();
    }
  });
}

// ---- Combined-mode stock ------------------------------------------------------------

// The name is bound, not pasted between quotes: a quote in it can neither
// break the statement nor change what it does, and a name that happens to
// spell a column ("name") is still compared as text.
bool CLocalDB::QueryWare(const std::u16string& name, CombinStockInfo& info) {
  return Guarded("CLocalDB::QueryWare failed", false, [&] {
    std::vector<CombinStockInfo> found;
    SelectInto(found, u"select * from tbCombinModeWareStock where name = ?",
               [&](sqlite3x::command& cmd) { cmd.bind(1, name); }, ReadCombinStock);
    // Returning false inside Guarded makes a missing name look like a failure to the caller, with
    // `info` left as it was.
    if (found.empty()) return false;
    info = std::move(found.front());
    return true;
  });
}

bool CLocalDB::QueryWare(std::vector<CombinStockInfo>& list) {
  return Guarded("CLocalDB::QueryWare failed", false, [&] {
    SelectInto(list, u"select * from tbCombinModeWareStock", kNoBinds, ReadCombinStock);
    return true;
  });
}

bool CLocalDB::InserCombinStock(const std::vector<CombinStockInfo>& list) {
  const std::u16string statement =
      Wide(std::string("REPLACE into tbCombinModeWareStock(typeid, price, stock, name, type_name)") +
           kTabRun + "  values(?, ?, ?, ?, ?)");
  // All rows or none: a failure here goes through BatchWrite, which per the header also closes the
  // store.
  return BatchWrite("CLocalDB::InserCombinStock failed", [&] {
    for (const CombinStockInfo& stock : list) {
      sqlite3x::command cmd(m_connection, statement);
      cmd.bind(1, stock.typeId);
      cmd.bind(2, static_cast<double>(stock.price));
      cmd.bind(3, stock.stock);
      cmd.bind(4, stock.name);
      cmd.bind(5, stock.type_name);
      cmd.execute();
    }
  });
}

void CLocalDB::ClearCombinStock() {
  // The result of PlainWrite is dropped, so a failed clear is only traced and the caller cannot
  // detect it.
  PlainWrite("CLocalDB::ClearCombinStock failed", u"DELETE FROM tbCombinModeWareStock");
}

bool CLocalDB::SetCombinStockCount(const std::u16string& name, int stock) {
  return Guarded("CLocalDB::SetWareCount failed", false, [&] {
    // The stock is formatted in while the name is bound. The call returns true even when no row
    // carries that name, and updates every row that does.
    sqlite3x::command cmd(m_connection,
                          Fill("update tbCombinModeWareStock set stock=%d where name=?", {stock}));
    cmd.bind(1, name);
    cmd.execute();
    return true;
  });
}

// ---- Catalogue writes ---------------------------------------------------------------

bool CLocalDB::InsertWare(const std::vector<WareInfo>& list) {
  const std::u16string statement = InsertWareStatement();
  return BatchWrite("CLocalDB::InsertWare failed", [&] {
    for (const WareInfo& ware : list) {
      sqlite3x::command cmd(m_connection, statement);
      BindWare(cmd, ware);
      cmd.execute();
    }
  });
}

bool CLocalDB::SetWareCount(int id, int stock) {
  return PlainWrite("CLocalDB::SetWareCount failed",
                    Fill("update tbWare set stock=%d where id=%d", {stock, id}));
}

bool CLocalDB::SetWareCount(const std::u16string& name, int stock) {
  return Guarded("CLocalDB::SetWareCount failed", false, [&] {
    // Sets the stock of every ware carrying this name, not just one.
    sqlite3x::command cmd(m_connection, Fill("update tbWare set stock=%d where name=?", {stock}));
    cmd.bind(1, name);
    cmd.execute();
    return true;
  });
}

bool CLocalDB::SetWareCount(const std::map<int, int>& stocks) {
  // The lock is held across begin, every update and commit, so no other call can write between
  // them; nested SetWareCount calls re-enter the same recursive mutex.
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  try {
    // Before InitDB has succeeded there is no transaction to begin, so this fails at once.
    if (!m_transaction) throw sqlite3x::database_error("database is not open");
    m_transaction->begin();
    for (const auto& [id, stock] : stocks) {
      // A false result from an inner write becomes an exception, so the catch rolls back every
      // entry already applied. An empty map begins and commits nothing and returns true.
      if (!SetWareCount(id, stock)) throw sqlite3x::database_error("SetWareCount failed");
    }
    m_transaction->commit();
    return true;
  } catch (...) {
    // Rollback can itself throw, for example when begin failed; that must not escape the catch.
    // Unlike BatchWrite, this path leaves the connection open.
    try {
      if (m_transaction) m_transaction->rollback();
    } catch (...) {  // nothing was begun
    }
    Trace::Write("CLocalDB::SetWareCount(map version) failed");
    return false;
  }
}

bool CLocalDB::SetWareOrder(int id, int order) {
  return PlainWrite("CLocalDB::SetWareOrder failed",
                    Fill("update tbWare set orderId=%d where id=%d", {order, id}));
}

// ---- Materials -----------------------------------------------------------------------

bool CLocalDB::QueryMaterial(std::vector<MaterialInfo>& list) {
  return Guarded("CLocalDB::QueryMaterial failed", false, [&] {
    SelectInto(list, u"select * from tbMaterial where isdel=0", kNoBinds, ReadMaterial);
    return true;
  });
}

std::optional<MaterialInfo> CLocalDB::QueryMaterialByID(int id) {
  // The failure value is an empty optional, so a failed read and an unknown or deleted id look
  // alike.
  return Guarded("CLocalDB::QueryMaterialByID failed", std::optional<MaterialInfo>(), [&] {
    std::vector<MaterialInfo> found;
    SelectInto(found, Fill("select * from tbMaterial where isdel=0 and id = %d", {id}), kNoBinds,
               ReadMaterial);
    // Both branches yield std::optional<MaterialInfo>; the moved front element converts into an
    // engaged one.
    return found.empty() ? std::optional<MaterialInfo>() : std::move(found.front());
  });
}

bool CLocalDB::InserMaterial(const std::vector<MaterialInfo>& list) {
  const std::u16string statement =
      Wide(std::string("replace into tbMaterial(id, name, unit_name, stock, total, isdel, sales, "
                       "scrap, give)") +
           kTabRun + "  values(?, ?, ?, ?, ?, ?, ?, ?, ?)");
  return BatchWrite("CLocalDB::InserMaterial failed", [&] {
    for (const MaterialInfo& material : list) {
      sqlite3x::command cmd(m_connection, statement);
      BindMaterial(cmd, material);
      cmd.execute();
    }
  });
}

bool CLocalDB::SetMaterialCount(int id, int stock) {
  // True even when no material has this id.
  return PlainWrite("CLocalDB::SetMaterialCount failed",
                    Fill("update tbMaterial set stock=%d where id=%d", {stock, id}));
}

// ---- Taste list ------------------------------------------------------------------------

bool CLocalDB::QueryTaste(std::u16string& taste) {
  return Guarded("CLocalDB::QueryTaste failed", false, [&] {
    // The tastes sit in tbGlobal's row with ID 0. Without that row, `taste` keeps its old value.
    sqlite3x::command cmd(m_connection, u"select taste from tbGlobal where ID=0");
    sqlite3x::reader r = cmd.execute_reader();
    while (r.read()) taste = r.get_wstring(0);
    return true;
  });
}

bool CLocalDB::InserTaste(const std::u16string& taste) {
  return Guarded("CLocalDB::InserTaste failed", false, [&] {
    // Only the existing row with ID 0 is changed. Without that row nothing is stored, and the call
    // still returns true.
    sqlite3x::command cmd(m_connection, u"update tbGlobal set taste=? where ID=0");
    cmd.bind(1, taste);
    cmd.execute();
    return true;
  });
}
