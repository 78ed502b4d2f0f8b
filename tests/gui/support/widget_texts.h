#pragma once

#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QStringList>
#include <QStyle>
#include <QTabWidget>
#include <QWidget>

#include <algorithm>

// What a form shows in words, and whether its words fit, for checks that hold for
// every form of a language. Header only: the window's and purgekey's tests share it.
namespace pellora::testing {

// Kana, kanji, CJK punctuation and full- or half-width forms.
inline bool HasJapanese(const QString& text) {
  for (const QChar c : text) {
    const char16_t u = c.unicode();
    if ((u >= 0x3000 && u <= 0x30FF) || (u >= 0x4E00 && u <= 0x9FFF) ||
        (u >= 0xFF00 && u <= 0xFFEF)) {
      return true;
    }
  }
  return false;
}

// Every text of `root` and the widgets in it, each as "where: text": window
// titles, labels, buttons, group titles, tabs, combo items, menus and tool tips.
inline QStringList ShownTexts(QWidget* root) {
  QStringList texts;
  const auto add = [&texts](const QObject* where, const QString& text) {
    if (!text.isEmpty())
      texts << where->metaObject()->className() + QStringLiteral(" ") + where->objectName() +
                   QStringLiteral(": ") + text;
  };
  QList<QWidget*> widgets = root->findChildren<QWidget*>();
  widgets.prepend(root);
  for (QWidget* widget : widgets) {
    if (widget->isWindow()) add(widget, widget->windowTitle());
    add(widget, widget->toolTip());
    if (auto* label = qobject_cast<QLabel*>(widget)) add(label, label->text());
    if (auto* button = qobject_cast<QAbstractButton*>(widget)) add(button, button->text());
    if (auto* group = qobject_cast<QGroupBox*>(widget)) add(group, group->title());
    if (auto* tabs = qobject_cast<QTabWidget*>(widget)) {
      for (int i = 0; i < tabs->count(); ++i) add(tabs, tabs->tabText(i));
    }
    if (auto* combo = qobject_cast<QComboBox*>(widget)) {
      for (int i = 0; i < combo->count(); ++i) add(combo, combo->itemText(i));
    }
    if (qobject_cast<QMenu*>(widget) || qobject_cast<QMenuBar*>(widget)) {
      for (const QAction* action : widget->actions()) {
        add(widget, action->text());
        if (action->toolTip() != QString(action->text()).remove(QLatin1Char('&'))) {
          add(widget, action->toolTip());
        }
      }
    }
  }
  return texts;
}

// Japanese shows its own name in its own script, so that a reader of it finds the
// way back whatever language the window speaks.
inline bool IsJapaneseOwnName(const QString& shown) {
  return shown.endsWith(QStringLiteral(": 日本語 (Japanese)"));
}

inline QStringList JapaneseTexts(QWidget* root) {
  QStringList found;
  for (const QString& text : ShownTexts(root)) {
    if (HasJapanese(text) && !IsJapaneseOwnName(text)) found << text;
  }
  return found;
}

// The width a label or button needs for its text. A push button's size hint
// has a floor of the style's (a text button is never narrower than it), which is
// no need of its text: such a button needs its text and its margins.
inline int NeededWidth(QWidget* widget) {
  const int hint = widget->sizeHint().width();
  auto* button = qobject_cast<QPushButton*>(widget);
  if (!button) return hint;
  QString shown = button->text();
  shown.replace(QStringLiteral("&&"), QStringLiteral("\x01")).remove(QLatin1Char('&'));
  shown.replace(QChar(1), QLatin1Char('&'));
  const QStyle* style = button->style();
  const int margins = 2 * (style->pixelMetric(QStyle::PM_ButtonMargin, nullptr, button) +
                           style->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, button));
  return std::min(hint, button->fontMetrics().horizontalAdvance(shown) + margins);
}

// The labels and buttons of `root` as laid out now that are narrower than their
// text, or wrapped labels lower than their lines; labels that clip on purpose
// (long names and addresses, with the whole text in their tool tip) are left out.
inline QStringList CutTexts(QWidget* root) {
  QStringList cut;
  for (QWidget* widget : root->findChildren<QWidget*>()) {
    if (!widget->isVisibleTo(root)) continue;
    auto* label = qobject_cast<QLabel*>(widget);
    auto* button = qobject_cast<QAbstractButton*>(widget);
    if (!label && !button) continue;
    const QString text = label ? label->text() : button->text();
    if (text.isEmpty()) continue;
    if (label && label->sizePolicy().horizontalPolicy() == QSizePolicy::Ignored) continue;
    const QSize hint(NeededWidth(widget), widget->sizeHint().height());
    bool fits = widget->width() >= hint.width();
    if (label && label->wordWrap()) fits = label->height() >= label->heightForWidth(label->width());
    if (!fits) {
      cut << QStringLiteral("%1 \"%2\": %3 x %4, needs %5 x %6")
                 .arg(QString::fromLatin1(widget->metaObject()->className()), text)
                 .arg(widget->width())
                 .arg(widget->height())
                 .arg(hint.width())
                 .arg(hint.height());
    }
  }
  return cut;
}

}  // namespace pellora::testing
