#pragma once

namespace Velmar {

// A small dense matrix of doubles, at most 4 x 4 (the sizes the hull-point
// filter needs), stored by rows in place so a filter step never allocates.
struct Matrix {
  static constexpr int kMax = 4;
  int rows = 0;
  int cols = 0;
  double v[kMax * kMax] = {};

  // Returns a rows x cols matrix of zeros. REQUIRES: 1 <= rows, cols <= 4.
  static Matrix Make(int rows, int cols);
  // Returns the n x n identity.
  static Matrix Identity(int n);

  double& at(int r, int c) { return v[r * cols + c]; }
  double at(int r, int c) const { return v[r * cols + c]; }

  // a + b. REQUIRES: equal shapes.
  static Matrix Add(const Matrix& a, const Matrix& b);
  // a - b. REQUIRES: equal shapes.
  static Matrix Subtract(const Matrix& a, const Matrix& b);
  // a b. REQUIRES: a.cols == b.rows.
  static Matrix Multiply(const Matrix& a, const Matrix& b);
  // a bT. REQUIRES: a.cols == b.cols.
  static Matrix MultiplyTransposed(const Matrix& a, const Matrix& b);
  // Writes the inverse of a square matrix by Gauss-Jordan elimination,
  // exchanging rows when a pivot is zero; false (out unchanged) when singular.
  static bool Invert(const Matrix& a, Matrix& out);
};

// A constant-velocity Kalman filter of one hull point: state (latitude,
// longitude in thousandths of a degree; their rates in millionths of a degree
// per second), measurement (latitude, longitude in thousandths of a degree).
// q scales the measurement noise against the process noise r. No lock: its
// owner's lock covers it.
class KalmanFilter {
 public:
  KalmanFilter(double q, double r);

  // Runs one predict-and-correct step with the point's position in degrees
  // and the time since the previous step in seconds (0 for the first).
  void Feed(double lonDeg, double latDeg, double dtS);

  // The state: latitude, longitude (thousandths of a degree), latitude rate,
  // longitude rate (millionths of a degree per second).
  double state(int i) const { return x_.v[i]; }

 private:
  Matrix x_;  // 4 x 1
  Matrix P_;  // covariance
  Matrix F_;  // transition
  Matrix H_;  // measurement
  Matrix Q_;  // process noise
  Matrix R_;  // measurement noise
};

}  // namespace Velmar
