/*
 * Supplies the view's 3D pane by wrapping an MCWnd3D behind the MC3DPane interface, and forwards
 * the render-thread and memory queries to the render3d classes; Make3DPane creates the window from
 * a request and gives null when that fails.
 */
#include "app/MC3DPaneFactory.h"

#include "render3d/MCRenderThread.h"
#include "render3d/MCWnd3D.h"

namespace {

class MCWnd3DPane final : public MC3DPane {
public:
    MCWnd3DPane() { m_pWnd = std::make_unique<MCWnd3D>(); }

    // The scales are stored first so SetVolume rebuilds with the same ones. A failed creation
    // reports the window's failure text once through onFailure; a successful one connects
    // onFailure to the failed signal, with the window as context so the connection ends with it.
    bool Create(const MC3DPaneRequest& r)
    {
        m_fScale[0] = r.fScaleX;
        m_fScale[1] = r.fScaleY;
        m_fScale[2] = r.fScaleZ;
        if (!m_pWnd->Create(r.pParent, r.rect, r.bVisible, r.pVolume, r.fScaleX, r.fScaleY, r.fScaleZ)) {
            if (r.onFailure)
                r.onFailure(m_pWnd->GetFailure());
            return false;
        }
        if (r.onFailure)
            QObject::connect(m_pWnd.get(), &MCWnd3D::failed, m_pWnd.get(), r.onFailure);
        return true;
    }
    QWidget* GetWidget() override { return m_pWnd.get(); }
    void SetThreshold(float value) override { m_pWnd->SetThreshold(value); }
    float GetIsoValue() const override { return m_pWnd->GetIsoValue(); }
    const MCVolumeSource* GetVolume() const override { return m_pWnd->GetVolume(); }
    void SetVolume(std::shared_ptr<const MCVolumeSource> pVolume) override
    {
        m_pWnd->SetVolume(std::move(pVolume), m_fScale[0], m_fScale[1], m_fScale[2]);
    }
    int GetPreparedPercent() const override { return m_pWnd->GetPreparedPercent(); }
    // kTexture until the texture is ready, kSurface while only the texture is, kDrawing once both
    // are.
    Step GetStep() const override
    {
        if (!m_pWnd->IsTextureReady())
            return Step::kTexture;
        return m_pWnd->IsSurfaceReady() ? Step::kDrawing : Step::kSurface;
    }
    bool HasFrame() const override { return m_pWnd->GetFrameCount() > 0; }
    QString GetFailure() const override { return m_pWnd->GetFailure(); }
    QImage GrabImage() override { return m_pWnd->GrabImage(); }

private:
    std::unique_ptr<MCWnd3D> m_pWnd;
    float m_fScale[3] = {1.0f, 1.0f, 1.0f};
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

std::shared_ptr<MCRenderThread> Start3DRendering()
{
    return MCRenderThread::Get();
}

uint64_t Get3DMemoryNeed(uint32_t w, uint32_t h, uint32_t d)
{
    return MCWnd3D::GetMemoryNeed(w, h, d);
}
