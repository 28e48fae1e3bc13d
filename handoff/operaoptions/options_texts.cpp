/*
 * Holds the dialog and about texts in four languages as constant tables, and OptionsTexts picks
 * one table by language, with English for any other value.
 */
#include "handoff/operaoptions/options_texts.h"

namespace qv::opera {
namespace {

// The label "Alignment" and its Spanish and Portuguese forms begin with the Cyrillic capital A (U+0410),
// as the dialogs have always shown them.
constexpr TOptionsTexts kEnglish{
    "QVMHelper's Options ", "OK", "Cancel", "Add", "Remove", "Show always", "Show if found any link", "Hide always",
    "How to display button", "Not show if domain\n in ingore list", "\u0410lignment", "Extension Quarvl",
    "Extension Quarvel\n Version 0.0.1"};
// The texts are given in the order of TOptionsTexts's fields, so a field added there shifts every
// text after it.
constexpr TOptionsTexts kRussian{
    "Настройки", "OK", "Отмена", "Добавить", "Удалить", "Показывать всегда", "Если найдены ссылки", "Никогда",
    "Как отображать кнопку", "Не показывать, если домен в списке неподсве- чиваемых доменов", "Выравнивание",
    "Расширение Quarvl", "Расширение Quarvel\n Версия 0.0.1"};
constexpr TOptionsTexts kSpanish{
    "Configuracion", "OK", "Cancelar", "Agregar", "Eliminar", "Alguna vez", "Si usted encuentra\n cualquier enlace",
    "Nunca", "Boton de la pantalla", "No mostrar si el dominio \nen la lista de ignorar", "\u0410lineacion",
    "Extension Quarvl", "Extension Quarvel\n Version 0.0.1"};
constexpr TOptionsTexts kPortuguese{
    "Definicoes", "OK", "Cancelar", "Adicionar", "Remover", "Sempre", "Se voce encontrar quaisquer ligacoes",
    "Ocultar sempre", "Botao Exibir", "Nao mostrar se o dominio\n na lista de ignore", "\u0410linhamento",
    "Extension Quarvl", "Extension Quarvel\n Version 0.0.1"};

}  // namespace

// The tables live for the whole run, so the reference returned stays valid.
const TOptionsTexts& OptionsTexts(TOptionsLanguage language) {
  switch (language) {
    case olRussian: return kRussian;
    case olSpanish: return kSpanish;
    case olPortuguese: return kPortuguese;
    // olEnglish leaves the switch, as does a value no case names, and both get the English texts.
    case olEnglish: break;
  }
  return kEnglish;
}

}  // namespace qv::opera
