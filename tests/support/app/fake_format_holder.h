#pragma once
// A holder of a display format standing in for the money editors, currency
// fields, date fields and report texts the screens will register.

#include <QString>

#include "app/services/display_formats.h"

namespace vrd::test {

class FakeFormatHolder : public quarvel::FormatHolder {
public:
    FakeFormatHolder(Kind kind, QString name, QString format)
        : kind_(kind), name_(std::move(name)), format_(std::move(format)) {}
    Kind HolderKind() const override { return kind_; }
    QString HolderName() const override { return name_; }
    QString DisplayFormat() const override { return format_; }
    void SetDisplayFormat(const QString& format) override {
        format_ = format;
        ++Changes;
    }
    int Changes = 0;

private:
    Kind kind_;
    QString name_;
    QString format_;
};

}  // namespace vrd::test
