// Late-bound calls: IDispatch with its calls named by DISPID, the variant values they carry, and a
// table that maps DISPIDs to handlers for objects that implement IDispatch.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/com/com_ptr.h"
#include "platform/com/types.h"

namespace platform {

struct IDispatch;

// A variant value: empty, null, a 32-bit integer, a boolean, a UTF-8 text or a dispatch reference.
class TVariant {
 public:
  struct Null {
    friend bool operator==(Null, Null) = default;
  };
  using Value = std::variant<std::monostate, Null, std::int32_t, bool, std::string, TComPtr<IDispatch>>;

  TVariant() = default;
  TVariant(Null n) : value_(n) {}
  TVariant(std::int32_t v) : value_(v) {}
  TVariant(bool v) : value_(v) {}
  TVariant(std::string v) : value_(std::move(v)) {}
  TVariant(const char* v) : value_(std::string(v)) {}
  TVariant(TComPtr<IDispatch> v) : value_(std::move(v)) {}

  bool IsEmpty() const { return std::holds_alternative<std::monostate>(value_); }
  bool IsNull() const { return std::holds_alternative<Null>(value_); }
  bool IsEmptyOrNull() const { return IsEmpty() || IsNull(); }
  // An ordinal value: an integer or a boolean (true reads as -1, as the automation rules have it).
  std::optional<std::int32_t> AsOrdinal() const;
  const std::string* AsText() const { return std::get_if<std::string>(&value_); }
  std::optional<bool> AsBool() const;
  TComPtr<IDispatch> AsDispatch() const;
  // The value's text form ("" for empty and null, decimal for numbers, "true"/"false").
  std::string ToText() const;

  const Value& value() const { return value_; }
  friend bool operator==(const TVariant& a, const TVariant& b) { return a.value_ == b.value_; }

 private:
  Value value_;
};

// The arguments of one call, in the order the member declares them (not reversed).
using TDispParams = std::vector<TVariant>;

struct IDispatch : IUnknown {
  static constexpr IID kIid = MakeGuid(0x00020400, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);
  using TBase = IUnknown;
  // Calls the member `dispId`; `result` may be null. DISP_E_MEMBERNOTFOUND for an unknown member.
  virtual HRESULT Invoke(DISPID dispId, const TDispParams& params, TVariant* result) = 0;

 protected:
  ~IDispatch() = default;
};

// DISPID 0: the default member, which an element's or a document's event property is called with.
inline constexpr DISPID DISPID_VALUE = 0;

// The members of a dispatch interface by DISPID, each a handler. Objects answer Invoke with Call.
class TDispatchTable {
 public:
  using Handler = std::function<HRESULT(const TDispParams& params, TVariant* result)>;
  // `arity`, when given, is checked before the handler runs (DISP_E_BADPARAMCOUNT).
  void Add(DISPID dispId, Handler handler, std::optional<std::size_t> arity = std::nullopt);
  bool Has(DISPID dispId) const { return members_.count(dispId) != 0; }
  HRESULT Call(DISPID dispId, const TDispParams& params, TVariant* result) const;

 private:
  struct Member {
    Handler handler;
    std::optional<std::size_t> arity;
  };
  std::map<DISPID, Member> members_;
};

// Invoke on a dispatch reference; DISP_E_MEMBERNOTFOUND/E_POINTER when there is none.
HRESULT DispatchCall(IDispatch* target, DISPID dispId, const TDispParams& params = {}, TVariant* result = nullptr);

}  // namespace platform
