#pragma once
// A titled group of radio buttons laid out in columns (filled column by column), with the index
// of the chosen item as its value: -1 when none is chosen.

#include <QButtonGroup>
#include <QGroupBox>
#include <QRadioButton>
#include <QList>
#include <QStringList>
#include <vector>

namespace mc {

class RadioGroup : public QGroupBox {
    Q_OBJECT
public:
    /// An empty group (as Qt Designer makes it); SetItems gives it its buttons.
    explicit RadioGroup(QWidget* parent = nullptr);
    RadioGroup(const QString& objectName, const QString& title, const QStringList& items,
               int columns, QWidget* parent = nullptr);

    /// Makes one button per item, named "<objectName>_<index>", in `columns` columns; they take
    /// the group's place in the tab order. Called once.
    void SetItems(const QStringList& items, int columns);

    /// Puts `widgets` (children of the group or not) into the group's row right after the
    /// button of item `index`, in order. For groups of one row; the first QSlider among them
    /// takes the room the row has to spare.
    void InsertAfter(int index, const QList<QWidget*>& widgets);

    int Count() const { return static_cast<int>(m_buttons.size()); }
    /// Index of the chosen item, -1 for none.
    int ItemIndex() const;
    /// Chooses item `index`; any index outside 0..Count()-1 chooses none.
    void SetItemIndex(int index);
    QString ItemText(int index) const;
    QRadioButton* Button(int index) const;
    /// Drawn without frame or title, its buttons `indent` pixels in, so that they stand under or
    /// beside another control (the loudness targets under their check box).
    void SetInline(int indent = 0);

signals:
    /// The user or the program chose another item.
    void ItemIndexChanged(int index);

private:
    QButtonGroup m_group;
    std::vector<QRadioButton*> m_buttons;
    std::vector<QWidget*> m_cells; // one-row groups: the row, in order
};

} // namespace mc
