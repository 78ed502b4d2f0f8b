#pragma once

#include <QWidget>

#include <cstdint>

namespace pellora {

// A horizontal progress bar with the percentage done in its middle. Works in 64
// bits, so any signed 32-bit range (and one past its end) is fine.
class TCGauge : public QWidget {
  Q_OBJECT

 public:
  explicit TCGauge(QWidget* parent = nullptr);

  void SetMinValue(int64_t value);
  void SetMaxValue(int64_t value);
  void SetProgress(int64_t value);
  // The share (0 to 1) of the step after Progress() that is done: a file in flight.
  void SetStepFraction(double fraction);
  int64_t MinValue() const { return Minimum; }
  int64_t MaxValue() const { return Maximum; }
  int64_t Progress() const { return Position; }

  // floor((position + fraction - minimum) * 100 / (maximum - minimum)), at most 100;
  // 0 for an empty range.
  int PercentDone() const;

  QSize sizeHint() const override { return {200, 25}; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  int64_t Minimum = 0;
  int64_t Maximum = 100;
  int64_t Position = 0;
  double Fraction = 0;

  // (position + fraction - minimum) / (maximum - minimum), within 0 and 1.
  double Done() const;
};

}  // namespace pellora
