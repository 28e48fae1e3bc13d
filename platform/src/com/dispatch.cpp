/*
 * Variant conversions, and a table that routes calls by dispatch ID to handlers with an optional
 * fixed argument count.
 */
#include "platform/com/dispatch.h"

namespace platform {

std::optional<std::int32_t> TVariant::AsOrdinal() const {
  if (const auto* i = std::get_if<std::int32_t>(&value_)) return *i;
  // True maps to -1 and false to 0; other kinds give nullopt.
  if (const auto* b = std::get_if<bool>(&value_)) return *b ? -1 : 0;
  return std::nullopt;
}

std::optional<bool> TVariant::AsBool() const {
  if (const auto* b = std::get_if<bool>(&value_)) return *b;
  if (const auto* i = std::get_if<std::int32_t>(&value_)) return *i != 0;
  return std::nullopt;
}

TComPtr<IDispatch> TVariant::AsDispatch() const {
  if (const auto* d = std::get_if<TComPtr<IDispatch>>(&value_)) return *d;
  return {};
}

std::string TVariant::ToText() const {
  if (const auto* s = std::get_if<std::string>(&value_)) return *s;
  if (const auto* i = std::get_if<std::int32_t>(&value_)) return std::to_string(*i);
  if (const auto* b = std::get_if<bool>(&value_)) return *b ? "true" : "false";
  // Kinds other than string, integer and bool give an empty string, the same as an empty string
  // value.
  return {};
}

// Adding an ID again replaces its handler and arity.
void TDispatchTable::Add(DISPID dispId, Handler handler, std::optional<std::size_t> arity) {
  members_[dispId] = Member{std::move(handler), arity};
}

HRESULT TDispatchTable::Call(DISPID dispId, const TDispParams& params, TVariant* result) const {
  auto it = members_.find(dispId);
  if (it == members_.end()) return DISP_E_MEMBERNOTFOUND;
  // Without an arity any argument count is accepted; with one, the count must match exactly.
  if (it->second.arity && *it->second.arity != params.size()) return DISP_E_BADPARAMCOUNT;
  return it->second.handler(params, result);
}

HRESULT DispatchCall(IDispatch* target, DISPID dispId, const TDispParams& params, TVariant* result) {
  if (!target) return E_POINTER;
  return target->Invoke(dispId, params, result);
}

}  // namespace platform
