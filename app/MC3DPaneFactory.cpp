#include "app/MC3DPaneFactory.h"

#include "render3d/MCWnd3D.h"

namespace {

class MCWnd3DPane final : public MC3DPane {
public:
    MCWnd3DPane() { m_pWnd = std::make_unique<MCWnd3D>(); }

    bool Create(const MC3DPaneRequest& r)
    {
        return m_pWnd->Create(r.pParent, r.rect, r.bVisible, r.pVolume, r.nWidth, r.nHeight, r.nDepth,
            r.fScaleX, r.fScaleY, r.fScaleZ);
    }
    QWidget* GetWidget() override { return m_pWnd.get(); }
    void SetThreshold(float value) override { m_pWnd->SetThreshold(value); }
    float GetIsoValue() const override { return m_pWnd->GetIsoValue(); }
    const float* GetVolume() const override { return m_pWnd->GetVolume(); }
    QImage GrabImage() override { return m_pWnd->GrabImage(); }

private:
    std::unique_ptr<MCWnd3D> m_pWnd;
};

} // namespace

std::unique_ptr<MC3DPane> Make3DPane(const MC3DPaneRequest& request)
{
    auto pane = std::make_unique<MCWnd3DPane>();
    if (!pane->Create(request))
        return nullptr;
    pane->GetWidget()->setObjectName(QStringLiteral("1000"));
    return pane;
}
