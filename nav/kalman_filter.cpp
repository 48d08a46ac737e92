/*
 * Smooths position fixes with a constant-velocity Kalman filter built on small dense matrices. The
 * state holds latitude, longitude and their rates, with positions in thousandths of a degree and
 * rates in millionths of a degree per second. Each Feed predicts over the elapsed time and then
 * corrects by the fix, starting from the state and covariance the previous call left, so fixes
 * must come in time order.
 */
#include "nav/kalman_filter.h"

#include <cmath>
#include <utility>

namespace Velmar {

Matrix Matrix::Make(int rows, int cols) {
  Matrix m;
  m.rows = rows;
  m.cols = cols;
  return m;
}

Matrix Matrix::Identity(int n) {
  Matrix m = Make(n, n);
  // Sets only the diagonal, so it relies on a new Matrix holding zeros.
  for (int i = 0; i < n; ++i) m.at(i, i) = 1.0;
  return m;
}

Matrix Matrix::Add(const Matrix& a, const Matrix& b) {
  Matrix m = Make(a.rows, a.cols);
  for (int i = 0; i < a.rows * a.cols; ++i) m.v[i] = a.v[i] + b.v[i];
  return m;
}

Matrix Matrix::Subtract(const Matrix& a, const Matrix& b) {
  Matrix m = Make(a.rows, a.cols);
  for (int i = 0; i < a.rows * a.cols; ++i) m.v[i] = a.v[i] - b.v[i];
  return m;
}

Matrix Matrix::Multiply(const Matrix& a, const Matrix& b) {
  Matrix m = Make(a.rows, b.cols);
  for (int r = 0; r < a.rows; ++r) {
    for (int c = 0; c < b.cols; ++c) {
      double s = 0;
      for (int k = 0; k < a.cols; ++k) s += a.at(r, k) * b.at(k, c);
      m.at(r, c) = s;
    }
  }
  return m;
}

// Computes a times the transpose of b without building it, by reading b as (c, k); a.cols must
// equal b.cols.
Matrix Matrix::MultiplyTransposed(const Matrix& a, const Matrix& b) {
  Matrix m = Make(a.rows, b.rows);
  for (int r = 0; r < a.rows; ++r) {
    for (int c = 0; c < b.rows; ++c) {
      double s = 0;
      for (int k = 0; k < a.cols; ++k) s += a.at(r, k) * b.at(c, k);
      m.at(r, c) = s;
    }
  }
  return m;
}

namespace {

void SwapRows(Matrix& m, int a, int b) {
  for (int c = 0; c < m.cols; ++c) std::swap(m.at(a, c), m.at(b, c));
}

// Finds a row at or below `col` with a non-zero entry in that column and
// moves it up; false when there is none.
bool PreparePivot(Matrix& work, Matrix& inv, int col) {
  if (work.at(col, col) != 0.0) return true;
  for (int r = col + 1; r < work.rows; ++r) {
    if (work.at(r, col) != 0.0) {
      SwapRows(work, r, col);
      SwapRows(inv, r, col);
      return true;
    }
  }
  return false;
}

}  // namespace

// Gauss-Jordan elimination: each step that turns work into the identity is repeated on inv, which
// ends as the inverse. The matrix a must be square, and out is written only on success.
bool Matrix::Invert(const Matrix& a, Matrix& out) {
  Matrix work = a;
  Matrix inv = Identity(a.rows);
  const int n = a.rows;
  for (int col = 0; col < n; ++col) {
    if (!PreparePivot(work, inv, col)) return false;
    const double pivot = work.at(col, col);
    for (int c = 0; c < n; ++c) {
      work.at(col, c) /= pivot;
      inv.at(col, c) /= pivot;
    }
    for (int r = 0; r < n; ++r) {
      if (r == col) continue;
      const double f = work.at(r, col);
      if (f == 0.0) continue;
      for (int c = 0; c < n; ++c) {
        work.at(r, c) -= f * work.at(col, c);
        inv.at(r, c) -= f * inv.at(col, c);
      }
    }
  }
  out = inv;
  return true;
}

KalmanFilter::KalmanFilter(double q, double r)
    : x_(Matrix::Make(4, 1)),
      P_(Matrix::Identity(4)),
      F_(Matrix::Identity(4)),
      H_(Matrix::Make(2, 4)),
      Q_(Matrix::Make(4, 4)),
      R_(Matrix::Make(2, 2)) {
  // The huge variance marks the zero start state as unknown, so the first fix nearly replaces it
  // as long as q * r is far below 1e12.
  for (double& p : P_.v) p *= 1e12;
  F_.at(0, 2) = 0.001;
  F_.at(1, 3) = 0.001;
  H_.at(0, 0) = 1.0;
  H_.at(1, 1) = 1.0;
  Q_.at(0, 0) = r;
  Q_.at(1, 1) = r;
  Q_.at(2, 2) = 1.0;
  Q_.at(3, 3) = 1.0;
  R_.at(0, 0) = q * r;
  R_.at(1, 1) = q * r;
}

void KalmanFilter::Feed(double lonDeg, double latDeg, double dtS) {
  // The factor 0.001 converts rate units to position units: a rate of 500 over 2 s moves the
  // position by 1.0, a thousandth of a degree.
  F_.at(0, 2) = dtS * 0.001;
  F_.at(1, 3) = dtS * 0.001;
  Matrix z = Matrix::Make(2, 1);
  z.v[0] = latDeg * 1000.0;
  z.v[1] = lonDeg * 1000.0;
  // Predict.
  x_ = Matrix::Multiply(F_, x_);
  P_ = Matrix::Add(Matrix::MultiplyTransposed(Matrix::Multiply(F_, P_), F_), Q_);
  // Correct.
  const Matrix y = Matrix::Subtract(z, Matrix::Multiply(H_, x_));
  const Matrix s = Matrix::Add(Matrix::MultiplyTransposed(Matrix::Multiply(H_, P_), H_), R_);
  Matrix sInv;
  if (!Matrix::Invert(s, sInv)) return;  // keeps the prediction
  // The larger R_ is beside P_, the less the state follows the fix. The rates are corrected too,
  // through the covariance with position that the prediction builds up.
  const Matrix k = Matrix::Multiply(Matrix::MultiplyTransposed(P_, H_), sInv);
  x_ = Matrix::Add(x_, Matrix::Multiply(k, y));
  P_ = Matrix::Multiply(Matrix::Subtract(Matrix::Identity(4), Matrix::Multiply(k, H_)), P_);
}

}  // namespace Velmar
