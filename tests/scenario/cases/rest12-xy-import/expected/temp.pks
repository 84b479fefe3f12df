%quartz-5GPa.xy                                                                                                Detector  1
%Quartz at 5 GPa, background subtracted                                          
%  2-theta   intensity                                                           
%    H,  K,  L,   D,               I,       dI,    Chan,    dCh,  FWHMc,  SigFWhm,    E(KeV)    
%Peak file: quartz-5GPa.pk1
  0,  0,  0,  0,  7.36928,0,0,0,   20000.,     0.,  12.000, 0.000,  0.000,   0.000,  0.000     0.000   1
