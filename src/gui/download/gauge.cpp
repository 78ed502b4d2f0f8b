/*
 * Draws a progress bar over an int64 range from Minimum to Maximum, with a fraction of the current
 * step added on top. Each setter repaints only when its value changes. Done gives the part
 * finished, from 0 to 1, and PercentDone gives it as a whole percent. Both read 0 when the range
 * is empty or inverted.
 */
#include "gui/download/gauge.h"

#include <QPainter>

#include <algorithm>

namespace pellora {

TCGauge::TCGauge(QWidget* parent) : QWidget(parent) {
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void TCGauge::SetMinValue(int64_t value) {
  if (Minimum == value) return;
  Minimum = value;
  update();
}

void TCGauge::SetMaxValue(int64_t value) {
  if (Maximum == value) return;
  Maximum = value;
  update();
}

void TCGauge::SetProgress(int64_t value) {
  if (Position == value) return;
  Position = value;
  update();
}

void TCGauge::SetStepFraction(double fraction) {
  // The fraction is clamped to the range 0 to 1.
  fraction = std::clamp(fraction, 0.0, 1.0);
  if (Fraction == fraction) return;
  Fraction = fraction;
  update();
}

double TCGauge::Done() const {
  if (Maximum <= Minimum) return 0;
  // Example: with Minimum 0, Maximum 4, Position 2 and Fraction 0.5, the result is (2 + 0.5) / 4 =
  // 0.625.
  const int64_t done = std::clamp(Position, Minimum, Maximum) - Minimum;
  // Exact in a double: both stay below 2^33.
  return std::min((static_cast<double>(done) + Fraction) / static_cast<double>(Maximum - Minimum),
                  1.0);
}

int TCGauge::PercentDone() const {
  if (Maximum <= Minimum) return 0;
  const int64_t done = std::clamp(Position, Minimum, Maximum) - Minimum;
  // Whole steps in integers, so a finished run reads 100 and never 99.
  if (Fraction == 0) return static_cast<int>(done * 100 / (Maximum - Minimum));
  // With a fraction, the percent is truncated: 0.625 reads 62.
  return static_cast<int>(Done() * 100);
}

void TCGauge::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // QPainter::drawRect with a one-pixel pen also covers the right and bottom edges, so the frame
  // is drawn one pixel smaller to stay inside the widget.
  const QRect frame = rect().adjusted(0, 0, -1, -1);
  painter.fillRect(rect(), Qt::white);
  const QRect inner = frame.adjusted(1, 1, 0, 0);
  const int percent = PercentDone();
  QRect bar = inner;
  // The bar's width is inner width times Done, truncated to whole pixels.
  bar.setWidth(static_cast<int>(inner.width() * Done()));
  const QColor barColour = palette().color(QPalette::Active, QPalette::Highlight);
  painter.fillRect(bar, barColour);
  painter.setPen(palette().color(QPalette::Mid));
  painter.drawRect(frame);

  // The text is drawn twice, clipped, so it stays readable over both parts.
  const QString text = QString::number(percent) + QLatin1Char('%');
  painter.setPen(Qt::black);
  // The first pass draws black text over the unfilled part, right of the bar. The second pass
  // draws highlighted text only inside the bar.
  painter.setClipRect(inner.adjusted(bar.width(), 0, 0, 0));
  painter.drawText(inner, Qt::AlignCenter, text);
  painter.setPen(palette().color(QPalette::Active, QPalette::HighlightedText));
  painter.setClipRect(bar);
  painter.drawText(inner, Qt::AlignCenter, text);
}

}  // namespace pellora
