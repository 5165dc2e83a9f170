/*
 * Casts the document's view to a print-source view; a null document or another view yields null.
 */
#include "paint/PrintSource.h"

#include "study/CHalvoraDoc.h"
#include "study/MCDocView.h"

MCPrintSource* PrintSourceOf(CHalvoraDoc* pDoc)
{
    auto* pView = pDoc ? dynamic_cast<MCPrintSourceView*>(pDoc->GetView()) : nullptr;
    return pView ? &pView->PrintSource() : nullptr;
}
