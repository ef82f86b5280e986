#include "script/strategy_context.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "common/error.h"
#include "common/json_reading.h"
#include "common/numbers.h"
#include "common/text.h"
#include "python/exception.h"
#include "script/strategy_vocabulary.h"

namespace quorvane::script {
namespace {

using quant::strategy::BarField;
using quant::strategy::PositionContext;
using quant::strategy::PreparedBars;
using python::Ref;

struct ContextObject {
  PyObject_HEAD
  const PreparedBars* bars;  // nullptr once detached
  std::size_t index;
  const PositionContext* position;
};

// What a value key reads. Encoded in one integer: source * kSourceStride + detail.
enum class Source : int {
  none, bar_field, entry_price, position_qty, highest_since_entry, drawdown, text_field
};
enum class TextField : int { code, date, name, source, adjustment, imported_at };
constexpr int kSourceStride = 256;

constexpr int encode(Source source, int detail = 0) {
  return static_cast<int>(source) * kSourceStride + detail;
}
Source source_of(int key) { return static_cast<Source>(key / kSourceStride); }
int detail_of(int key) { return key % kSourceStride; }

struct NamedKey {
  std::string_view name;
  int key;
};
constexpr NamedKey kSpecialKeys[] = {
    {"entry_price", encode(Source::entry_price)},
    {"position_qty", encode(Source::position_qty)},
    {"highest_since_entry", encode(Source::highest_since_entry)},
    {"drawdown_since_entry", encode(Source::drawdown)},
    {"code", encode(Source::text_field, static_cast<int>(TextField::code))},
    {"date", encode(Source::text_field, static_cast<int>(TextField::date))},
    {"name", encode(Source::text_field, static_cast<int>(TextField::name))},
    {"source", encode(Source::text_field, static_cast<int>(TextField::source))},
    {"adjustment", encode(Source::text_field, static_cast<int>(TextField::adjustment))},
    {"imported_at", encode(Source::text_field, static_cast<int>(TextField::imported_at))},
};

// The key of a cleaned (trimmed, lower-cased) name.
int key_of(std::string_view name) {
  for (const NamedKey& special : kSpecialKeys) {
    if (special.name == name) return special.key;
  }
  if (const auto field = quant::strategy::bar_field_by_name(name)) {
    return encode(Source::bar_field, static_cast<int>(*field));
  }
  return encode(Source::none);
}

double finite_or_zero(double value) { return std::isfinite(value) ? value : 0.0; }

const std::string& text_field(const quant::warehouse::StoredBar& row, TextField field) {
  switch (field) {
    case TextField::code: return row.code;
    case TextField::date: return row.date;
    case TextField::name: return row.name;
    case TextField::source: return row.source;
    case TextField::adjustment: return row.adjustment;
    case TextField::imported_at: return row.imported_at;
  }
  return row.code;
}

// The value of a key at bar target (in range); nullopt when missing.
std::optional<double> read_key(const ContextObject& ctx, int key, std::size_t target) {
  const PositionContext& position = *ctx.position;
  switch (source_of(key)) {
    case Source::bar_field: return ctx.bars->value(static_cast<BarField>(detail_of(key)), target);
    case Source::entry_price: return finite_or_zero(position.entry_price);
    case Source::position_qty: return static_cast<double>(position.position_qty);
    case Source::highest_since_entry: return finite_or_zero(position.highest_since_entry);
    case Source::drawdown: {
      const double highest = finite_or_zero(position.highest_since_entry);
      const double close = finite_or_zero(ctx.bars->column(BarField::close)[target]);
      if (highest <= 0.0 || close <= 0.0) return 0.0;
      return std::max(0.0, 1.0 - close / highest);
    }
    case Source::text_field: {
      const auto& row = ctx.bars->row(target);
      const auto number = parse_float_text(text_field(row, static_cast<TextField>(detail_of(key))));
      if (number && std::isfinite(*number)) return number;
      return std::nullopt;
    }
    case Source::none: break;
  }
  return std::nullopt;
}

// Exact names of every key, for the fast path of value keys given as plain text.
PyObject* key_table() {
  static PyObject* const table = [] {
    PyObject* dict = python::check(PyDict_New());
    auto add = [dict](std::string_view name) {
      Ref text = python::make_text(name);
      Ref code = Ref::steal(python::check(PyLong_FromLong(key_of(name))));
      if (PyDict_SetItem(dict, text.get(), code.get()) != 0) python::throw_pending();
    };
    for (const NamedKey& special : kSpecialKeys) add(special.name);
    for (std::size_t f = 0; f < quant::strategy::kBarFieldCount; ++f) {
      add(quant::strategy::bar_field_name(static_cast<BarField>(f)));
    }
    return dict;  // kept for the process
  }();
  return table;
}

// The key of any name object: exact text fast, else str(name) trimmed and lower-cased (None
// gives ""). False with a pending exception when str() fails.
bool resolve_key(PyObject* name, int* key) {
  if (PyUnicode_CheckExact(name)) {
    PyObject* known = PyDict_GetItemWithError(key_table(), name);
    if (known != nullptr) {
      *key = static_cast<int>(PyLong_AsLong(known));
      return true;
    }
    if (PyErr_Occurred()) return false;
  }
  std::string text;
  if (name != Py_None) {
    Ref str = Ref::steal(PyObject_Str(name));
    if (!str) return false;
    Py_ssize_t size = 0;
    const char* data = PyUnicode_AsUTF8AndSize(str.get(), &size);
    if (data == nullptr) return false;
    text.assign(data, static_cast<std::size_t>(size));
  }
  *key = key_of(utf8_lower(strip_unicode_space(text)));
  return true;
}

// A number argument read tolerantly: numbers and booleans, numeric text; nullopt otherwise or
// when not finite. Never leaves an exception pending.
std::optional<double> tolerant_number(PyObject* value) {
  double number = std::numeric_limits<double>::quiet_NaN();
  if (PyFloat_Check(value)) {
    number = PyFloat_AS_DOUBLE(value);
  } else if (PyLong_Check(value)) {
    number = PyLong_AsDouble(value);
  } else if (PyUnicode_Check(value)) {
    Py_ssize_t size = 0;
    const char* data = PyUnicode_AsUTF8AndSize(value, &size);
    if (data != nullptr) {
      number = parse_float_text(std::string_view(data, static_cast<std::size_t>(size)))
                   .value_or(number);
    }
  }
  if (PyErr_Occurred()) PyErr_Clear();
  if (!std::isfinite(number)) return std::nullopt;
  return number;
}

long long whole_offset(PyObject* value, long long unreadable) {
  const auto number = tolerant_number(value);
  return number ? whole_number(*number) : unreadable;
}

enum class Lookup { missing, found, error };

// value(name) at index + offset without a default: the number itself for a number name.
Lookup lookup(const ContextObject& ctx, PyObject* name, long long offset, double* out) {
  if (PyFloat_Check(name) || PyLong_Check(name)) {
    const auto number = tolerant_number(name);
    if (!number) return Lookup::missing;
    *out = *number;
    return Lookup::found;
  }
  int key = 0;
  if (!resolve_key(name, &key)) return Lookup::error;
  const auto index = static_cast<long long>(ctx.index);
  const auto size = static_cast<long long>(ctx.bars->size());
  if (offset < -index || offset >= size - index) return Lookup::missing;
  const auto value = read_key(ctx, key, static_cast<std::size_t>(index + offset));
  if (!value) return Lookup::missing;
  *out = *value;
  return Lookup::found;
}

ContextObject* attached(PyObject* self) {
  auto* ctx = reinterpret_cast<ContextObject*>(self);
  if (ctx->bars == nullptr) {
    PyErr_SetString(PyExc_RuntimeError, "ctx is only valid during its call");
    return nullptr;
  }
  return ctx;
}

bool check_arity(const char* method, Py_ssize_t given, Py_ssize_t least, Py_ssize_t most) {
  if (given >= least && given <= most) return true;
  PyErr_Format(PyExc_TypeError, "%s() takes %zd to %zd positional arguments but %zd were given",
               method, least, most, given);
  return false;
}

PyObject* as_python(Lookup result, double value, PyObject* fallback) {
  if (result == Lookup::error) return nullptr;
  if (result == Lookup::found) return PyFloat_FromDouble(value);
  return Py_NewRef(fallback);
}

PyObject* method_value(PyObject* self, PyObject* const* args, Py_ssize_t nargs) {
  ContextObject* ctx = attached(self);
  if (ctx == nullptr || !check_arity("value", nargs, 1, 3)) return nullptr;
  PyObject* fallback = nargs > 1 ? args[1] : Py_None;
  const long long offset = nargs > 2 ? whole_offset(args[2], 0) : 0;
  double value = 0.0;
  const Lookup result = lookup(*ctx, args[0], offset, &value);
  return as_python(result, value, fallback);
}

PyObject* method_prev(PyObject* self, PyObject* const* args, Py_ssize_t nargs) {
  ContextObject* ctx = attached(self);
  if (ctx == nullptr || !check_arity("prev", nargs, 1, 2)) return nullptr;
  const long long periods = nargs > 1 ? whole_offset(args[1], 1) : 1;
  double value = 0.0;
  const Lookup result = lookup(*ctx, args[0], -std::max(1LL, periods), &value);
  return as_python(result, value, Py_None);
}

PyObject* method_has(PyObject* self, PyObject* const* args, Py_ssize_t nargs) {
  ContextObject* ctx = attached(self);
  if (ctx == nullptr) return nullptr;
  for (Py_ssize_t i = 0; i < nargs; ++i) {
    double value = 0.0;
    const Lookup result = lookup(*ctx, args[i], 0, &value);
    if (result == Lookup::error) return nullptr;
    if (result == Lookup::missing) Py_RETURN_FALSE;
  }
  Py_RETURN_TRUE;
}

// Reads every operand at the offset; 1 when all are present, 0 when one is missing, -1 on error.
int read_all(const ContextObject& ctx, PyObject* const* args, Py_ssize_t count, long long offset,
             double* out) {
  for (Py_ssize_t i = 0; i < count; ++i) {
    const Lookup result = lookup(ctx, args[i], offset, &out[i]);
    if (result != Lookup::found) return result == Lookup::error ? -1 : 0;
  }
  return 1;
}

template <bool (*Holds)(double, double)>
PyObject* compare_method(PyObject* self, PyObject* const* args, Py_ssize_t nargs) {
  ContextObject* ctx = attached(self);
  if (ctx == nullptr || !check_arity("comparison", nargs, 2, 2)) return nullptr;
  double values[2];
  const int present = read_all(*ctx, args, 2, 0, values);
  if (present < 0) return nullptr;
  return PyBool_FromLong(present == 1 && Holds(values[0], values[1]));
}

// Previous and current values of both operands; crossing tests on them.
template <bool (*Before)(double, double), bool (*Now)(double, double)>
PyObject* cross_method(PyObject* self, PyObject* const* args, Py_ssize_t nargs) {
  ContextObject* ctx = attached(self);
  if (ctx == nullptr || !check_arity("cross", nargs, 2, 2)) return nullptr;
  double before[2];
  double now[2];
  const int had = read_all(*ctx, args, 2, -1, before);
  if (had < 0) return nullptr;
  const int has = read_all(*ctx, args, 2, 0, now);
  if (has < 0) return nullptr;
  return PyBool_FromLong(had == 1 && has == 1 && Before(before[0], before[1]) && Now(now[0], now[1]));
}

PyObject* method_between(PyObject* self, PyObject* const* args, Py_ssize_t nargs) {
  ContextObject* ctx = attached(self);
  if (ctx == nullptr || !check_arity("between", nargs, 3, 3)) return nullptr;
  double values[3];
  const int present = read_all(*ctx, args, 3, 0, values);
  if (present < 0) return nullptr;
  return PyBool_FromLong(present == 1 && values[1] <= values[0] && values[0] <= values[2]);
}

bool greater(double a, double b) { return a > b; }
bool greater_equal(double a, double b) { return a >= b; }
bool less(double a, double b) { return a < b; }
bool less_equal(double a, double b) { return a <= b; }

#define QUORVANE_FASTCALL(function) \
  reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(function)), METH_FASTCALL

PyMethodDef kMethods[] = {
    {"value", QUORVANE_FASTCALL(method_value), nullptr},
    {"prev", QUORVANE_FASTCALL(method_prev), nullptr},
    {"has", QUORVANE_FASTCALL(method_has), nullptr},
    {"cross_up", QUORVANE_FASTCALL((cross_method<less_equal, greater>)), nullptr},
    {"cross_down", QUORVANE_FASTCALL((cross_method<greater_equal, less>)), nullptr},
    {"gt", QUORVANE_FASTCALL(compare_method<greater>), nullptr},
    {"gte", QUORVANE_FASTCALL(compare_method<greater_equal>), nullptr},
    {"lt", QUORVANE_FASTCALL(compare_method<less>), nullptr},
    {"lte", QUORVANE_FASTCALL(compare_method<less_equal>), nullptr},
    {"between", QUORVANE_FASTCALL(method_between), nullptr},
    {nullptr, nullptr, 0, nullptr},
};

#undef QUORVANE_FASTCALL

// A field attribute: value of the field at the current bar, None when missing.
PyObject* get_field(PyObject* self, void* closure) {
  ContextObject* ctx = attached(self);
  if (ctx == nullptr) return nullptr;
  const auto value = read_key(*ctx, static_cast<int>(reinterpret_cast<std::intptr_t>(closure)),
                              ctx->index);
  if (!value) Py_RETURN_NONE;
  return PyFloat_FromDouble(*value);
}

// The attribute names of every field: the fourteen names and ma2..ma250, volume_ma2..volume_ma250.
const std::vector<std::string>& field_names() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> all(kPythonStrategyContextFields.begin(),
                                 kPythonStrategyContextFields.end());
    for (const char* prefix : {"ma", "volume_ma"}) {
      for (int window = 2; window <= 250; ++window) all.push_back(prefix + std::to_string(window));
    }
    return all;
  }();
  return names;
}

std::vector<PyGetSetDef>& getters() {
  static std::vector<PyGetSetDef> table = [] {
    std::vector<PyGetSetDef> rows;
    for (const std::string& name : field_names()) {
      const auto key = static_cast<std::intptr_t>(key_of(name));
      rows.push_back({name.c_str(), get_field, nullptr, nullptr, reinterpret_cast<void*>(key)});
    }
    rows.push_back({nullptr, nullptr, nullptr, nullptr, nullptr});
    return rows;
  }();
  return table;
}

// Nothing whose name starts with "_" is visible; other names go through the type's getters and
// methods; a field name outside them (ma020) reads like value() of the name.
PyObject* get_attribute(PyObject* self, PyObject* name) {
  Py_ssize_t size = 0;
  const char* data = PyUnicode_AsUTF8AndSize(name, &size);
  if (data == nullptr) return nullptr;
  const std::string_view text(data, static_cast<std::size_t>(size));
  if (!text.starts_with("_")) {
    PyObject* found = PyObject_GenericGetAttr(self, name);
    if (found != nullptr || !PyErr_ExceptionMatches(PyExc_AttributeError)) return found;
    if (is_python_indicator_name(text)) {
      PyErr_Clear();
      ContextObject* ctx = attached(self);
      if (ctx == nullptr) return nullptr;
      double value = 0.0;
      const Lookup result = lookup(*ctx, name, 0, &value);
      return as_python(result, value, Py_None);
    }
    PyErr_Clear();
  }
  PyErr_Format(PyExc_AttributeError, "'PythonStrategyContext' object has no attribute '%U'", name);
  return nullptr;
}

void dealloc(PyObject* self) {
  PyTypeObject* type = Py_TYPE(self);
  type->tp_free(self);
  Py_DECREF(type);
}

PyTypeObject* context_type() {
  static PyTypeObject* const type = [] {
    static PyType_Slot slots[] = {
        {Py_tp_getattro, reinterpret_cast<void*>(get_attribute)},
        {Py_tp_methods, kMethods},
        {Py_tp_getset, getters().data()},
        {Py_tp_dealloc, reinterpret_cast<void*>(dealloc)},
        {0, nullptr},
    };
    static PyType_Spec spec = {"PythonStrategyContext", sizeof(ContextObject), 0,
                               Py_TPFLAGS_DEFAULT | Py_TPFLAGS_DISALLOW_INSTANTIATION, slots};
    return reinterpret_cast<PyTypeObject*>(python::check(PyType_FromSpec(&spec)));
  }();
  return type;
}

}  // namespace

ContextBinding::ContextBinding(const PreparedBars& bars, std::size_t index,
                               const PositionContext& position) {
  auto* ctx = PyObject_New(ContextObject, context_type());
  if (ctx == nullptr) python::throw_pending();
  ctx->bars = &bars;
  ctx->index = index;
  ctx->position = &position;
  object_ = Ref::steal(reinterpret_cast<PyObject*>(ctx));
}

ContextBinding::~ContextBinding() {
  reinterpret_cast<ContextObject*>(object_.get())->bars = nullptr;
}

}  // namespace quorvane::script
